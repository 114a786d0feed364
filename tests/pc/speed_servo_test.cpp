// The deck's speed servo on edge streams made here: leaders at odd speeds, data with wow,
// edges moved by a band filter at tone changes, and noise between the tones.
#include "pc/detail/speed_servo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace {

using pc::detail::SpeedServo;

constexpr std::uint32_t k_rate_hz = 48000;
constexpr double k_t_s = 1.0 / 4800;  // a nominal short half-wave

// Half-wave lengths in nominal short half-waves (1: 2400 Hz, 2: 1200 Hz): a leader, then
// bytes of random bits (a 1 bit: four short half-waves, a 0 bit: two long ones).
std::vector<double> leader_and_data(int leader, int bits, unsigned seed = 1) {
    std::vector<double> w(static_cast<std::size_t>(leader), 1.0);
    std::mt19937 gen(seed);
    for (int i = 0; i < bits; ++i) {
        if (gen() & 1)
            w.insert(w.end(), {1.0, 1.0, 1.0, 1.0});
        else
            w.insert(w.end(), {2.0, 2.0});
    }
    return w;
}

// Feeds the half-waves, played at the tape speed `speed(t)` (t in seconds of the recording;
// 1.25: the half-waves last 1.25 times as long), and calls `seen(t, factor, speed)` after
// every edge.
void play(SpeedServo& servo, const std::vector<double>& half_waves,
          const std::function<double(double)>& speed,
          const std::function<void(double, double, double)>& seen) {
    double t = 0.0;
    servo.after_edge(0);
    for (const double w : half_waves) {
        const double s = speed(t);
        t += w * k_t_s * s;
        const double factor =
            servo.after_edge(static_cast<std::uint64_t>(std::llround(t * k_rate_hz * 65536.0)));
        seen(t, factor, s);
    }
}

TEST(SpeedServo, AFixedSpeedIsAPitchControl) {
    SpeedServo servo;
    for (const double pct : {-50.0, -10.0, 0.0, 12.5, 50.0, 80.0}) {
        servo.reset(k_rate_hz, pct);
        const double want = 1.0 + std::min(pct, 50.0) / 100.0;
        EXPECT_EQ(servo.factor(), want) << pct;
        bool fixed = true;
        play(
            servo, leader_and_data(100, 100), [](double) { return 1.3; },
            [&](double, double f, double) { fixed = fixed && f == want; });
        EXPECT_TRUE(fixed) << pct;
    }
}

TEST(SpeedServo, LocksOnTheLeaderAndHoldsThroughTheData) {
    // From 35 % fast to 37 % slow; locked after 64 half-waves and a look every 16.
    for (const double speed : {0.66, 0.8, 0.9, 1.0, 1.1, 1.33, 1.58}) {
        SpeedServo servo;
        servo.reset(k_rate_hz, std::nullopt);
        int edge = 0;
        double worst = 0.0;
        play(
            servo, leader_and_data(300, 3000), [&](double) { return speed; },
            [&](double, double f, double) {
                if (++edge > 80) worst = std::max(worst, std::fabs(f - speed));
            });
        EXPECT_LT(worst, 0.002) << speed;
    }
}

TEST(SpeedServo, ANominalTapePlaysAsRecorded) {
    // Edges on the sample grid of 44.1 kHz (a 2400 Hz half-wave is 9.19 samples) and a speed
    // within the dead band (1.5 %): the head runs exactly as at a fixed speed of 0.
    SpeedServo servo;
    servo.reset(44100, std::nullopt);
    double t = 0.0;
    for (const double w : leader_and_data(2000, 20000)) {
        t += w * k_t_s * 1.006;
        const double frames = std::round(t * 44100);
        ASSERT_EQ(servo.after_edge(static_cast<std::uint64_t>(frames) * 65536), 1.0) << t;
    }
}

TEST(SpeedServo, FollowsWow) {
    // 3 % at 1 Hz around a tape 10 % slow: after the first half second the head's speed is
    // the tape's within 1.5 %.
    SpeedServo servo;
    servo.reset(k_rate_hz, std::nullopt);
    double worst = 0.0;
    play(
        servo, leader_and_data(2500, 20000),
        [](double t) { return 1.1 * (1.0 + 0.03 * std::sin(2.0 * std::numbers::pi * t)); },
        [&](double t, double f, double s) {
            if (t > 0.5) worst = std::max(worst, std::fabs(f / s - 1.0));
        });
    EXPECT_LT(worst, 0.015);
}

TEST(SpeedServo, EdgesMovedAtToneChangesDoNotPullTheSpeed) {
    // A band filter smooths the step between the tones, so the edge between them comes late
    // after 2400 Hz and early after 1200 Hz: the short half-wave beside a change is longer,
    // the long one shorter, by 31 us (0.15 T). The servo measures neither.
    const std::vector<double> clean = leader_and_data(300, 20000, 3);
    std::vector<double> w = clean;
    for (std::size_t i = 300; i + 1 < w.size(); ++i)
        if (clean[i] != clean[i + 1]) {
            w[i] += clean[i] == 1.0 ? 0.15 : -0.15;
            w[i + 1] += clean[i + 1] == 1.0 ? 0.15 : -0.15;
        }
    SpeedServo servo;
    servo.reset(k_rate_hz, std::nullopt);
    double worst = 0.0;
    int edge = 0;
    play(
        servo, w, [](double) { return 0.8; },
        [&](double, double f, double) {
            if (++edge > 80) worst = std::max(worst, std::fabs(f - 0.8));
        });
    EXPECT_LT(worst, 0.004) << worst;
}

TEST(SpeedServo, SilenceLeavesTheSpeedAndNoiseMovesItLittle) {
    SpeedServo servo;
    servo.reset(k_rate_hz, std::nullopt);
    auto played = [&](std::vector<double> w) {
        play(
            servo, w, [](double) { return 1.25; }, [](double, double, double) {});
        return servo.factor();
    };
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> hiss(0.05, 3.5);
    std::vector<double> w;
    for (int i = 0; i < 20000; ++i) w.push_back(hiss(gen));
    // Before the first leader nothing is followed.
    EXPECT_EQ(played(w), 1.0);
    EXPECT_NEAR(played(leader_and_data(300, 200)), 1.25, 0.002);
    EXPECT_NEAR(played({4000.0, 1.0, 1.0, 1.0}), 1.25, 0.002);  // a second of silence
    // Hiss whose crossings fall anywhere: the speed stays within 5 % of the leader's, and
    // the next leader finds it again.
    EXPECT_NEAR(played(w), 1.25, 0.0625 + 1e-9);
    EXPECT_NEAR(played(leader_and_data(100, 10)), 1.25, 0.002);
    // Winding restarts the measurement but keeps the speed.
    servo.restart();
    EXPECT_NEAR(servo.factor(), 1.25, 0.002);
}

}  // namespace
