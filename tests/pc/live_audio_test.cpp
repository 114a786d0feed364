// The live recorder, for real: a private sound server (PulseAudio, run as root with no session
// bus in its own folder) with one null sink "tape" at 48 kHz mono; the program plays into
// "tape" (line-out) and reads "tape.monitor" (line-in). The null sink runs in real time, so
// these tests take seconds of wall-clock time each; every wait has a limit, and a watchdog
// ends the process (and the server) if anything hangs. Skipped only where no server starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pc/detail/audio_device.h"
#include "pc/tape_deck.h"
#include "support/scripted_pc.h"

extern char** environ;

namespace {

using testing_support::read_file;
using testing_support::ScriptedPc;
using testing_support::TempDir;
using testing_support::write_file;
using Bytes = std::vector<std::uint8_t>;

constexpr unsigned k_watchdog_s = 150;
constexpr const char* k_modem = "minimodem 1200 -M 2400 -S 1200 --stopbits 2";

// --- child processes --------------------------------------------------------------------

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {}) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_text(extra_env);
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits up to `seconds` for the child to end; its exit status, or -1 when it did not end.
int wait_for(pid_t pid, double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 100); ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        ::usleep(10'000);
    }
    return -1;
}

void stop(pid_t pid, int signal = SIGTERM) {
    if (pid <= 0) return;
    ::kill(pid, signal);
    if (wait_for(pid, 5.0) == -1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

// --- the private sound server -----------------------------------------------------------

pid_t g_server_pid = -1;  // for the watchdog, which may not call anything but kill and _exit

void on_watchdog(int) {
    static const char k_text[] = "live audio test: time limit passed, stopping\n";
    [[maybe_unused]] auto n = ::write(2, k_text, sizeof k_text - 1);
    if (g_server_pid > 0) ::kill(g_server_pid, SIGKILL);
    ::_exit(1);
}

class PulseServer {
public:
    // Starts a server and points this process (and its children) at it; false with the
    // reason when none can be started.
    bool start(std::string& why) {
        if (std::system("command -v pulseaudio >/dev/null 2>&1") != 0) {
            why = "pulseaudio is not installed";
            return false;
        }
        char name[] = "/tmp/live_pulse.XXXXXX";
        if (!::mkdtemp(name)) {
            why = "no temporary folder";
            return false;
        }
        dir_ = name;
        ::mkdir((dir_ + "/run").c_str(), 0700);
        ::mkdir((dir_ + "/home").c_str(), 0700);
        write_file(dir_ + "/test.pa",
                   "load-module module-native-protocol-unix auth-anonymous=1 socket=" + dir_ +
                       "/native\n"
                       "load-module module-null-sink sink_name=tape rate=48000 channels=1 "
                       "format=s16le norewinds=1\n"
                       "set-default-sink tape\nset-default-source tape.monitor\n");
        ::setenv("PULSE_SERVER", ("unix:" + dir_ + "/native").c_str(), 1);
        ::setenv("PULSE_COOKIE", (dir_ + "/home/cookie").c_str(), 1);
        ::setenv("PULSE_STATE_PATH", (dir_ + "/home").c_str(), 1);
        ::setenv("PULSE_RUNTIME_PATH", (dir_ + "/run").c_str(), 1);
        pid_ = spawn({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "-F",
                      dir_ + "/test.pa", "--log-target=file:" + dir_ + "/server.log"},
                     {"HOME=" + dir_ + "/home", "XDG_RUNTIME_DIR=" + dir_ + "/run"});
        g_server_pid = pid_;
        for (int i = 0; i < 100 && pid_ > 0; ++i) {
            std::string listing;
            if (!pc::list_live_devices(listing)) return true;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) break;
            ::usleep(50'000);
        }
        why = "the server did not start: " + read_file(dir_ + "/server.log");
        stop_server();
        return false;
    }

    void stop_server() {
        stop(pid_);
        pid_ = g_server_pid = -1;
    }

    ~PulseServer() {
        stop_server();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

private:
    std::string dir_;
    pid_t pid_ = -1;
};

class LiveAudio : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new PulseServer;
        server_->start(why_);
        ::signal(SIGALRM, on_watchdog);
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!server_->running())
            GTEST_SKIP() << "no private sound server could be started: " << why_;
        ::alarm(k_watchdog_s);
    }
    void TearDown() override { ::alarm(0); }

    static PulseServer* server_;
    static std::string why_;
};

PulseServer* LiveAudio::server_ = nullptr;
std::string LiveAudio::why_;

// --- tape material ----------------------------------------------------------------------

std::uint8_t xor_of(const Bytes& bytes) {
    std::uint8_t x = 0;
    for (auto b : bytes) x ^= b;
    return x;
}

Bytes program_frame(const std::string& text) {
    Bytes out{0x82};
    for (char c : text) out.push_back(static_cast<std::uint8_t>(c) ^ 0x80);
    out.push_back(0x83);
    out.push_back(xor_of(out));
    return out;
}

Bytes last_data_block_frame(const std::string& data) {
    Bytes out{0x81, 0x80};
    for (char c : data) out.push_back(static_cast<std::uint8_t>(c) ^ 0x80);
    out.resize(1026, 0x84);
    out.push_back(0x83);
    out.push_back(xor_of(out));
    return out;
}

// A short program (a few seconds of tape) and a one-block data file.
const std::string k_program = read_file(testing_support::corpus_path("programs/MGEX1.BAS"));
const std::string k_data = "REGEL EEN\r\nREGEL TWEE 12345\r\nDERDE REGEL\r\n";

// Keys from the start of the program: past the title and the installation report.
constexpr const char* k_start = "\r\r";
constexpr const char* k_write_program = "2\rPROG.BAS\r\r\r";
constexpr const char* k_write_data = "4\rDATA.TXT\r\r\r";
constexpr const char* k_read_program = "1\r\r\rN\r\r";
constexpr const char* k_read_data = "3\rOUT.TXT\r\r\r";

struct Session {
    std::string tape_in;
    std::string tape_out;
    std::string keys;
    std::optional<double> speed = std::nullopt;  // the deck's; none: the servo
};

// Runs the whole program on the keys with PROG.BAS and DATA.TXT on its disk; a Ctrl press
// at 60 s of virtual time ends any read that would go on.
std::unique_ptr<ScriptedPc> run_session(const Session& s) {
    pc::MachineOptions o;
    o.tape_in = s.tape_in;
    o.tape_out = s.tape_out;
    o.tape_speed = s.speed;
    o.key_script = std::string(k_start) + s.keys + "0\r";
    o.timed_keys.push_back({60 * pc::k_osc_hz, "\x03"});
    auto pc = std::make_unique<ScriptedPc>(o);
    write_file(pc->dir_file("PROG.BAS"), k_program);
    write_file(pc->dir_file("DATA.TXT"), k_data);
    if (pc->machine().setup_error()) return pc;
    EXPECT_EQ(pc->run(), 0) << pc->transcript();
    return pc;
}

std::string buffer_text(ScriptedPc& pc) {
    const auto& b = pc.program().buffer;
    return {b.bytes.begin(), b.bytes.begin() + b.count()};
}

void write_wav(const std::string& path, const std::vector<std::int16_t>& samples) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
}

// The bytes of each carrier minimodem finds (bursts of a byte or two in gaps dropped).
std::vector<Bytes> minimodem_carriers(const std::string& wav) {
    const std::string log = wav + ".log";
    Bytes all;
    if (FILE* f = ::popen((std::string(k_modem) + " --rx -f '" + wav + "' 2>'" + log + "'").c_str(),
                          "r")) {
        for (int c; (c = std::fgetc(f)) != EOF;) all.push_back(static_cast<std::uint8_t>(c));
        ::pclose(f);
    }
    std::vector<Bytes> carriers;
    const std::string text = read_file(log);
    std::size_t at = 0, used = 0;
    while ((at = text.find("ndata=", at)) != std::string::npos) {
        at += 6;
        const auto n = static_cast<std::size_t>(std::stoul(text.substr(at)));
        if (used + n > all.size()) break;
        if (n > 2) carriers.emplace_back(all.begin() + used, all.begin() + used + n);
        used += n;
    }
    return carriers;
}

double seconds_now() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// --- tests ------------------------------------------------------------------------------

// The device layer on its own: a ramp written to the line-out comes back on the line-in
// sample for sample, with nothing lost; the figures go to the test log.
TEST_F(LiveAudio, LoopbackIsSampleExact) {
    std::string error;
    auto in = pc::detail::open_audio_in("pulse:tape.monitor", error);
    ASSERT_TRUE(in) << error;
    auto out = pc::detail::open_audio_out("pulse:tape", error);
    ASSERT_TRUE(out) << error;
    in->discard_backlog();

    constexpr std::size_t k_block = 480, k_ramp = 96'000;  // 2 s
    std::vector<std::int16_t> ramp(k_ramp);
    for (std::size_t i = 0; i < k_ramp; ++i) ramp[i] = static_cast<std::int16_t>(1 + i % 32000);
    std::vector<float> block(k_block * static_cast<std::size_t>(in->channels()));
    std::vector<std::int16_t> heard;  // left channel, as integers
    std::size_t written = 0;
    while (heard.size() < k_ramp + 48'000) {
        if (written < k_ramp) {
            ASSERT_TRUE(out->write({ramp.data() + written, k_block})) << out->error();
            written += k_block;
        } else if (written == k_ramp) {
            std::vector<std::int16_t> silence(k_block, 0);
            ASSERT_TRUE(out->write(silence)) << out->error();
        }
        ASSERT_TRUE(in->read(block)) << in->error();
        for (std::size_t i = 0; i < k_block; ++i)
            heard.push_back(static_cast<std::int16_t>(std::lround(block[i * 2] * 32768.0f)));
    }
    std::size_t first = 0;
    while (first < heard.size() && heard[first] == 0) ++first;
    ASSERT_LT(first + k_ramp, heard.size()) << "the ramp did not come back whole";
    std::size_t same = 0;
    while (same < k_ramp && heard[first + same] == ramp[same]) ++same;
    EXPECT_EQ(same, k_ramp) << "first difference at sample " << same;
    EXPECT_EQ(in->take_lost_frames(), 0u);
    EXPECT_EQ(out->take_lost_frames(), 0u);
    std::printf("loopback: the ramp came back after %.1f ms of input, %zu of %zu samples exact\n",
                static_cast<double>(first) * 1000.0 / 48000.0, same, k_ramp);
}

// (a) A cassette played into the line-in: the program reads it byte for byte, in real time.
TEST_F(LiveAudio, ReadsAProgramPlayedIntoTheLineIn) {
    TempDir dir;
    const std::string wav = dir.file("prog.wav");
    run_session({"", wav, k_write_program});
    const std::string from_file = buffer_text(*run_session({wav, "", k_read_program}));
    ASSERT_NE(from_file.find(k_program), std::string::npos);
    const pid_t player = spawn({"paplay", "-d", "tape", wav});
    ASSERT_GT(player, 0);
    const double start = seconds_now();
    auto pc = run_session({"pulse:tape.monitor", "", k_read_program});
    const double took = seconds_now() - start;
    EXPECT_EQ(wait_for(player, 20.0), 0) << "paplay";
    ASSERT_FALSE(pc->machine().setup_error()) << *pc->machine().setup_error();
    EXPECT_EQ(buffer_text(*pc), from_file);
    EXPECT_NE(
        pc->transcript().find("Het aantal gelezen bytes is " + std::to_string(from_file.size())),
        std::string::npos)
        << pc->transcript();
    // The clock followed the sound card: the read took the tape's own time.
    EXPECT_GT(took, 6.0);
    std::printf("live read of %zu bytes took %.2f s\n", k_program.size(), took);
}

// A cassette recorded 30 % slow (a stretched tape, or a deck that ran slow), played into the
// line-in: the speed servo follows it, playing the input faster than it arrives (the clock then
// waits for the card), and the program reads it, as the as-recorded speed cannot.
TEST_F(LiveAudio, ServoFollowsASlowCassette) {
    TempDir dir;
    const std::string wav = dir.file("prog.wav"), slow = dir.file("slow.wav");
    run_session({"", wav, k_write_program});
    {
        SF_INFO info{};
        SNDFILE* in = sf_open(wav.c_str(), SFM_READ, &info);
        ASSERT_NE(in, nullptr);
        std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames * info.channels));
        sf_read_short(in, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(in);
        info.samplerate = info.samplerate * 7 / 10;  // the same samples, played 30 % slower
        SNDFILE* out = sf_open(slow.c_str(), SFM_WRITE, &info);
        ASSERT_NE(out, nullptr);
        sf_write_short(out, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(out);
    }
    // As recorded, the receiver cannot take so slow a tape.
    Session as_recorded{slow, "", k_read_program};
    as_recorded.speed = 0.0;
    EXPECT_EQ(buffer_text(*run_session(as_recorded)).find(k_program), std::string::npos);

    const pid_t player = spawn({"paplay", "-d", "tape", slow});
    ASSERT_GT(player, 0);
    auto pc = run_session({"pulse:tape.monitor", "", k_read_program});
    EXPECT_EQ(wait_for(player, 30.0), 0) << "paplay";
    ASSERT_FALSE(pc->machine().setup_error()) << *pc->machine().setup_error();
    EXPECT_NE(buffer_text(*pc).find(k_program), std::string::npos) << pc->transcript();
}

// (b) Recording onto a cassette through the line-out: a program and a data file, recorded
// from the monitor by parecord, read back by the program and by minimodem to the same bytes
// as the same session recorded into a file.
TEST_F(LiveAudio, RecordsAProgramAndADataFileOnTheLineOut) {
    if (std::system("command -v minimodem >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "minimodem is not installed";
    TempDir dir;
    const std::string keys = std::string(k_write_program) + k_write_data;
    const std::string reference = dir.file("reference.wav");
    run_session({"", reference, keys});
    const std::string rec = dir.file("rec.wav");
    const pid_t recorder =
        spawn({"parecord", "--latency-msec=20", "-d", "tape.monitor", "--rate=48000",
               "--channels=1", "--format=s16le", "--file-format=wav", rec});
    ASSERT_GT(recorder, 0);
    ::usleep(500'000);
    const double start = seconds_now();
    auto writer = run_session({"", "pulse:tape", keys});
    const double took = seconds_now() - start;
    ::usleep(300'000);
    stop(recorder, SIGINT);
    ASSERT_FALSE(writer->machine().setup_error()) << *writer->machine().setup_error();
    EXPECT_EQ(writer->machine().deck().recording_error(), "");
    EXPECT_GT(took, 20.0) << "the output set the pace";

    // The program read first (the data-file reader then uses the buffer for its blocks).
    const std::string program = buffer_text(*run_session({rec, "", k_read_program}));
    EXPECT_EQ(program, buffer_text(*run_session({reference, "", k_read_program})));
    EXPECT_NE(program.find(k_program), std::string::npos);
    const std::string both = std::string(k_read_program) + k_read_data;
    const std::string data = read_file(run_session({rec, "", both})->dir_file("OUT.TXT"));
    EXPECT_EQ(data, read_file(run_session({reference, "", both})->dir_file("OUT.TXT")));
    EXPECT_NE(data.find("REGEL TWEE 12345"), std::string::npos);

    const auto carriers = minimodem_carriers(rec);
    ASSERT_EQ(carriers.size(), 2u) << "minimodem's carriers";
    EXPECT_TRUE(carriers[0] == program_frame(program)) << "program frame";
    EXPECT_TRUE(carriers[1] == last_data_block_frame(data)) << "data block frame";
    EXPECT_TRUE(carriers == minimodem_carriers(reference));
}

// A recording that stalls mid-transfer is reported after it, with the silence the card
// played; a pause while the program waits for the user is not a loss.
TEST_F(LiveAudio, RecordingThatFallsBehindIsReported) {
    pc::TapeDeck deck;
    ASSERT_FALSE(deck.set_recording("pulse:tape"));
    pc::Ticks now = 0;
    bool high = false;
    auto tone = [&](double seconds) {  // 2400 Hz, written as fast as the card takes it
        const pc::Ticks end = now + static_cast<pc::Ticks>(seconds * pc::k_osc_hz);
        for (; now < end; now += pc::k_osc_hz / 4800) deck.record_level(now, high = !high);
    };
    tone(0.5);
    ::usleep(400'000);  // the program stalls: the card runs dry
    tone(0.5);
    const std::string report = deck.idle(now);
    EXPECT_NE(report.find("live output pulse:tape: about "), std::string::npos) << report;
    EXPECT_NE(report.find("of silence while recording"), std::string::npos) << report;
    EXPECT_NE(deck.status_text(now).find("uit: "), std::string::npos) << deck.status_text(now);
    const auto ms = std::stoi(report.substr(report.find('(') + 1));
    EXPECT_GT(ms, 200) << report;
    EXPECT_LT(ms, 420) << report;

    ::usleep(400'000);  // waiting for the user
    tone(0.5);
    EXPECT_EQ(deck.idle(now), "");
    deck.finish(now);
}

// The level meter beside the screen follows the line-in, and shows clipping.
TEST_F(LiveAudio, LevelMeterShowsTheInputLevel) {
    TempDir dir;
    struct Case {
        double amplitude;
        const char* shows;
        bool clipped;
    };
    const Case cases[] = {{0.1, "-20 dB #####.....", false}, {1.0, "0 dB ##########", true}};
    for (const Case& c : cases) {
        std::vector<std::int16_t> tone(96'000);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<std::int16_t>(std::clamp(
                c.amplitude * 32767.0 * std::sin(2.0 * std::numbers::pi * 1200.0 * i / 48000.0),
                -32768.0, 32767.0));
        const std::string wav = dir.file("tone.wav");
        write_wav(wav, tone);
        pc::TapeDeck deck;
        ASSERT_FALSE(deck.insert("pulse:tape.monitor", pc::ChannelSelect::left));
        const pid_t player = spawn({"paplay", "-d", "tape", wav});
        pc::Ticks now = 0;
        for (; now < pc::k_osc_hz; now += pc::k_osc_hz / 2000) deck.input_bit(now);
        const std::string status = deck.status_text(now);
        EXPECT_NE(status.find(c.shows), std::string::npos) << status;
        EXPECT_EQ(status.find("OVERSTUURD") != std::string::npos, c.clipped) << status;
        EXPECT_LE(status.size(), 80u) << status;
        EXPECT_EQ(wait_for(player, 10.0), 0);
    }
}

// A device that cannot be opened is refused at the start, naming it; no server likewise.
TEST_F(LiveAudio, DevicesThatCannotBeOpenedAreRefused) {
    struct Case {
        std::string tape_in, tape_out, server, says;
    };
    const Case cases[] = {
        {"pulse:nosuch", "", "", "live input pulse:nosuch cannot be opened: No such entity"},
        {"", "pulse:nosuch", "", "live output pulse:nosuch cannot be opened: No such entity"},
        {"pulse:", "", "unix:/nonexistent",
         "live input pulse: (the default input) cannot be opened: Connection refused"},
        {"", "pulse:tape", "unix:/nonexistent",
         "live output pulse:tape cannot be opened: Connection refused"},
    };
    const std::string server = std::getenv("PULSE_SERVER");
    for (const Case& c : cases) {
        if (!c.server.empty()) ::setenv("PULSE_SERVER", c.server.c_str(), 1);
        pc::MachineOptions o;
        o.tape_in = c.tape_in;
        o.tape_out = c.tape_out;
        ScriptedPc pc(o);
        ::setenv("PULSE_SERVER", server.c_str(), 1);
        ASSERT_TRUE(pc.machine().setup_error()) << c.says;
        EXPECT_EQ(*pc.machine().setup_error(), c.says);
    }
    ::setenv("PULSE_SERVER", "unix:/nonexistent", 1);
    std::string listing;
    const auto refused = pc::list_live_devices(listing);
    ::setenv("PULSE_SERVER", server.c_str(), 1);
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, "sound server: Connection refused");
    ASSERT_FALSE(pc::list_live_devices(listing));
    EXPECT_NE(listing.find("pulse:tape.monitor"), std::string::npos) << listing;
    EXPECT_NE(listing.find("pulse:tape "), std::string::npos) << listing;
}

// The server goes away during a read: the read ends as at the end of a tape, the deck says
// why, and the program goes on to its menu and ends normally.
TEST_F(LiveAudio, ServerLostDuringAReadEndsTheRead) {
    std::thread killer([pid = server_->pid()] {
        ::usleep(2'000'000);
        ::kill(pid, SIGKILL);
    });
    pc::MachineOptions o;
    o.tape_in = "pulse:tape.monitor";
    o.key_script = std::string(k_start) + k_read_program + "0\r";
    ScriptedPc pc(o);
    ASSERT_FALSE(pc.machine().setup_error()) << *pc.machine().setup_error();
    const double start = seconds_now();
    EXPECT_EQ(pc.run(), 0) << pc.transcript();
    killer.join();
    server_->stop_server();
    EXPECT_LT(seconds_now() - start, 10.0);
    EXPECT_NE(pc.transcript().find("Het aantal gelezen bytes is 0"), std::string::npos)
        << pc.transcript();
    EXPECT_NE(pc.machine().deck().status_text(pc.machine().now()).find("live fout"),
              std::string::npos);
}

}  // namespace
