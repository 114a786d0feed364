// The host's command line: the values each option takes, the messages for the ones it does
// not, and the ports of the virtual PC that an option may not take over.
#include <gtest/gtest.h>

#include "host/options.h"

namespace {

// One parse as a test sees it: `error` is empty when the command line was accepted and otherwise
// holds the message, while `options` is what the parser filled in. Tests look at `error` first,
// since the options are only checked after a parse that succeeded.
struct Parsed {
    std::optional<std::string> error;
    host::HostOptions options;
};

// Runs the host's parser on `args` as if they came from the command line. The program name goes in
// front because argv[0] is not an option. That insertion has to precede the collecting of the
// c_str() pointers: it shifts the strings, and pointers taken earlier would dangle.
Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "TOONWERK.EXE");
    // These pointers borrow from `args`, so they hold only until this function returns. No null
    // pointer closes the array; the count passed along is its only bound.
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    Parsed p;
    p.error = host::parse_host_options(static_cast<int>(argv.size()), argv.data(), p.options);
    return p;
}

TEST(HostOptions, BadValuesAreRefusedWithTheOptionNamed) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The doubled backslashes are C++ escapes: the parser receives \xZZ as four plain characters
    // and has to refuse it itself. The two --user-port rows differ in the machine: without msdos
    // the option itself is refused, with it the single port 379 is a bad value.
    const Case cases[] = {
        {{"--pot", " 0.5"}, "bad value for --pot"},
        {{"--pot", "0x1p-1"}, "bad value for --pot"},
        {{"--pot", "+0.5"}, "bad value for --pot"},
        {{"--pot", "nan"}, "bad value for --pot"},
        {{"--pot", "1.5"}, "bad value for --pot"},
        {{"--cpu-khz", " 4773"}, "bad value for --cpu-khz"},
        {{"--cpu-khz", "0x12a5"}, "bad value for --cpu-khz"},
        {{"--speed", "0x10"}, "bad value for --speed"},
        {{"--decode-threads", "2"}, "bad value for --decode-threads"},
        {{"--key-at", "1:\\xZZ"}, "bad value for --key-at"},
        {{"--key-at", "1:\\x4"}, "bad value for --key-at"},
        {{"--key-at", "1:\\q"}, "bad value for --key-at"},
        {{"--key-at", " 1:a"}, "bad value for --key-at"},
        {{"--keys", "A\\xZZ"}, "bad value for --keys"},
        {{"--lpt", "378,278,3bc,2bc,1"}, "bad value for --lpt"},
        {{"--user-port", "379,378"}, "only the msdos machine has a user port"},
        {{"--machine", "msdos", "--user-port", "379"}, "bad value for --user-port"},
        {{"--tape-in", "a.wav", "--tape-in", "b.wav"}, "only --extract takes several"},
        {{"--jobs", "2"}, "belong to --extract"},
        {{"--extract", "out"}, "needs at least one --tape-in"},
        {{"--extract", "", "--tape-in", "a.wav"}, "--extract needs a value"},
        {{"--tape-out", ""}, "--tape-out needs a value"},
        {{"--tape-in", "a.wav", "--tape-in", ""}, "--tape-in needs a value"},
        {{"--machine", ""}, "--machine needs a value"},
        {{"--pot", ""}, "--pot needs a value"},
        {{"--extract", "out", "--tape-in", "a.wav", "--format", "2"}, "bad value for --format"},
        {{"--extract", "out", "--tape-in", "a.wav", "--jobs", "0"}, "bad value for --jobs"},
        {{"--extract", "out", "--tape-in", "a.wav", "--keys", "1\\r"}, "leave out --keys"},
        {{"--extract", "out", "--tape-in", "a.wav", "--screen-dump"}, "leave out --screen-dump"},
        {{"--extract", "out", "--tape-in", "a.wav", "--tape-out", "b.wav"}, "leave out --tape-out"},
        {{"--bogus"}, "unknown option --bogus"},
        {{"--tape-in"}, "--tape-in needs a value"},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.args);
        // An assertion that ends the test, because the next line dereferences the error.
        ASSERT_TRUE(p.error) << c.args[0] << " " << c.args.back();
        // A substring is enough, so the wording around the fragment may change without breaking
        // the row.
        EXPECT_NE(p.error->find(c.message), std::string::npos) << *p.error;
    }
}

TEST(HostOptions, GoodValuesReachTheVirtualPc) {
    Parsed p = parse({"--pot", "-0.25", "--cpu-khz", "8000", "--key-at", "2.5:\\x03\\\\",
                      "/INIT", "--tape-in", "side.wav", "/BOOT", "--decode-threads", "0"});
    ASSERT_FALSE(p.error) << *p.error;
    // The value 0 for --decode-threads turns decoding ahead off; the test above has 2 refused.
    EXPECT_FALSE(p.options.machine.decode_ahead);
    EXPECT_EQ(p.options.action, host::HostOptions::Action::run);
    EXPECT_DOUBLE_EQ(p.options.machine.potentiometer, -0.25);
    EXPECT_EQ(p.options.machine.cpu_khz, 8000u);
    ASSERT_EQ(p.options.machine.timed_keys.size(), 1u);
    EXPECT_EQ(p.options.machine.timed_keys[0].keys, "\x03\\");
    EXPECT_EQ(p.options.machine.tape_in, "side.wav");
    // /BOOT follows the value of --tape-in and still counts as a parameter. With --extract,
    // further down, a bare word in that place is another recording.
    EXPECT_EQ(p.options.machine.params, (std::vector<std::string>{"/INIT", "/BOOT"}));

    // Given twice: the last value counts, except for the options that collect values.
    p = parse({"--machine", "at", "--machine", "yes", "--keys", "1\\r", "--keys", "0\\r",
               "--fail", "write", "--fail", "read:X"});
    ASSERT_FALSE(p.error) << *p.error;
    EXPECT_EQ(p.options.machine.profile, "yes");
    // Both --keys values are joined in the order given, each \r having become a carriage return.
    EXPECT_EQ(p.options.early_keys, "1\r0\r");
    EXPECT_EQ(p.options.machine.faults.size(), 2u);

    p = parse({"--extract", "out", "--tape-in", "a.wav", "b.wav", "--jobs", "3", "--tape-in",
               "c.wav", "--format", "1"});
    ASSERT_FALSE(p.error) << *p.error;
    EXPECT_EQ(p.options.action, host::HostOptions::Action::extract);
    // b.wav has no --tape-in of its own, yet keeps its place between the two that do.
    EXPECT_EQ(p.options.recordings, (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
    EXPECT_EQ(p.options.jobs, 3);
    EXPECT_EQ(p.options.format, 1);
}

// A port address option may not take a port that another device of the machine has.
TEST(HostOptions, PortsInUseAreRefused) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Ports are read as hexadecimal. For 378,21 the message names 0021h, the second port of the
    // pair; for --lpt 60 it names 0061h, so a printer port claims more than its base address. A
    // null message marks a row that must be accepted.
    const Case cases[] = {
        {{"--machine", "msdos", "--user-port", "20,21"}, "port 0020h is claimed by"},
        {{"--machine", "msdos", "--user-port", "378,21"}, "port 0021h is claimed by"},
        {{"--machine", "msdos", "--user-port", "378,378"},
         "claimed by user port input and by user port output"},
        {{"--lpt", "60"}, "port 0061h is claimed by"},
        {{"--lpt", "3bc,3bc"}, "claimed by LPT1 and by LPT2"},
        {{"--machine", "yes", "--lpt", "400"}, "port 0400h is claimed by"},
        {{"--machine", "msdos", "--user-port", "3f8,3f9"}, nullptr},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args);
        // The parser lets these values through; the clash shows up only when the machine is built
        // from the options.
        ASSERT_FALSE(p.error) << *p.error;
        const pc::Machine machine(p.options.machine);
        // The null has to be handled before the search below, which needs a real string.
        if (!c.message) {
            EXPECT_FALSE(machine.setup_error()) << *machine.setup_error();
            continue;
        }
        ASSERT_TRUE(machine.setup_error()) << c.args.back();
        EXPECT_NE(machine.setup_error()->find(c.message), std::string::npos)
            << *machine.setup_error();
    }
}

}  // namespace
