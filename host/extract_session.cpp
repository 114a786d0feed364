#include "host/extract_session.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>
#include <system_error>

#include "frame/program.h"
#include "host/extract.h"
#include "host/extract_dialogue.h"
#include "host/extract_names.h"
#include "host/leader_search.h"
#include "host/whole_file.h"
#include "tape/tape_state.h"

namespace host {

namespace {

namespace fs = std::filesystem;

constexpr pc::Ticks k_watch_period = pc::k_osc_hz / 20;  // 50 ms of virtual time
// Going back this far before a block's first byte lands in its leader.
constexpr double k_into_leader_s = 1.0;
constexpr std::size_t k_max_slots = 51;
// Questions answered while the tape stands still, far more than one read and its files ask.
constexpr int k_max_idle_prompts = 200;
constexpr double k_max_reads_per_second = 2.0;

std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The options that change how the machine hears the tape, as given, when they are not the
// usual ones: "--interface alternative, --pot -0.9".
std::string unusual_settings(const pc::MachineOptions& m) {
    std::vector<std::string> given;
    if (m.interface == pc::InterfaceVariant::alternative)
        given.push_back("--interface alternative");
    if (m.potentiometer != 0.0) given.push_back("--pot " + number_text(m.potentiometer));
    if (m.cpu_khz) given.push_back("--cpu-khz " + std::to_string(*m.cpu_khz));
    if (m.tape_speed) given.push_back("--speed " + number_text(*m.tape_speed));
    if (m.channel == pc::ChannelSelect::left) given.push_back("--channel left");
    if (m.channel == pc::ChannelSelect::right) given.push_back("--channel right");
    if (m.channel == pc::ChannelSelect::mix) given.push_back("--channel mix");
    std::string text;
    for (const std::string& g : given) text += (text.empty() ? "" : ", ") + g;
    return text;
}

class Session {
public:
    Session(const std::string& recording, fs::path folder, const ExtractSettings& settings)
        : settings_(settings), folder_(std::move(folder)), out_(&tap_) {
        result_.recording = recording;
        result_.folder = folder_;
    }

    RecordingResult run();

private:
    enum class Step { startup, options, menu, program, data, done };

    // A read under way: its record and what is still to be done for it.
    struct Current {
        ReadRecord record;
        std::string stem;
        bool saved = false;
        bool probe = false;  // a data block that a program read took in
        std::vector<std::string> expected;  // the files its dialogues should have written
        std::vector<std::string> write_faults;  // kept apart: they do not make the read faulty
    };

    std::string next_keys();
    std::string at_menu();
    std::string at_return(const std::string& out);
    std::string at_end_question();
    void program_read(const std::string& out);
    void write_failures(const std::string& out);
    void finish_current();
    void arm_program_watch();
    void arm_data_watch();
    void watch();
    void schedule_watch() {
        machine_->clock().schedule(machine_->now() + k_watch_period, [this] {
            watch();
            schedule_watch();
        });
    }
    void heard_nothing();
    void wind_to(double seconds);
    double position() { return machine_->deck().position_seconds(machine_->now()); }
    std::string fail(const std::string& why) {
        if (!result_.error) result_.error = why;
        step_ = Step::done;
        return {};
    }

    const ExtractSettings& settings_;
    fs::path folder_;
    Tap tap_;
    std::ostream out_;
    std::unique_ptr<pc::Machine> machine_;
    std::unique_ptr<frame::Program> program_;
    RecordingResult result_;

    Step step_ = Step::startup;
    std::vector<std::string> options_keys_;
    std::optional<Current> current_;
    int next_order_ = 1;
    bool tape_finished_ = false;
    double resume_s_ = 0;  // where the next read starts listening
    double listen_s_ = 0;  // where the present read started listening
    double furthest_s_ = 0;             // the furthest point of the tape seen at a question
    double last_program_listen_s_ = 0;  // where the last program read started listening
    int program_listens_ = 0;
    bool data_next_ = false;
    bool awaiting_read_ = false;  // choice 1 or 3 given, the reading not yet begun
    double data_s_ = 0;  // where the data file that a program read ran into starts

    // The watch on the buffer: when the first byte of a read, or of each block, came in.
    enum class Watch { off, program, data } watch_ = Watch::off;
    std::uint8_t first_byte_before_ = 0;
    std::uint8_t first_byte_ = 0;  // the first byte of the read as it came in
    std::optional<double> first_arrival_;
    std::size_t next_slot_ = 0;
    double last_arrival_ = 0;
    double last_prompt_s_ = 0;
    int idle_prompts_ = 0;
    bool foreign_block_ = false;  // the data file ended at a block that is not its own
};

RecordingResult Session::run() {
    std::error_code ec;
    const bool existed = fs::exists(folder_, ec);
    fs::create_directories(folder_, ec);
    if (ec || !fs::is_directory(folder_)) {
        result_.error = "cannot create the folder " + folder_.string() +
                        (ec ? " (" + ec.message() + ")" : std::string(" (not a folder)"));
        return result_;
    }
    pc::MachineOptions options = settings_.machine;
    options.tape_in = result_.recording;
    options.current_directory = folder_.string();
    options.transcript = &out_;
    options.key_script.clear();
    options.keys_from_stdin = false;
    options.keys_from_terminal = false;
    options.terminal_view = false;
    options.key_feed = [this] { return next_keys(); };
    machine_ = std::make_unique<pc::Machine>(std::move(options));
    // A recording that cannot be played leaves no empty folder of its own behind.
    auto refused = [&](const std::string& why) {
        result_.error = why;
        machine_.reset();
        if (!existed) fs::remove(folder_, ec);
        return result_;
    };
    if (machine_->setup_error()) return refused(*machine_->setup_error());
    if (machine_->deck().live_input()) return refused("a live input cannot be extracted; record it to a file first");
    result_.length_s = machine_->deck().length_seconds();
    program_ = std::make_unique<frame::Program>(*machine_);
    schedule_watch();
    try {
        frame::run_program(*program_);
    } catch (const pc::ProgramExit&) {
    } catch (const pc::FatalError& e) {
        fail("the program stopped with error " + std::to_string(e.code) + ": " +
             last_line(tap_.take()));
    } catch (const pc::ScriptEnded&) {
        // The session gave no more keys: it has said why.
    }
    machine_->finish();
    if (step_ != Step::done) fail("the program stopped unexpectedly");
    if (current_) finish_current();
    if (!result_.error && result_.reads.empty()) heard_nothing();
    return result_;
}

// Nothing read: a tape without tones is simply empty, but one with a leader that the program
// did not hear was read on a machine set up so that it cannot read.
void Session::heard_nothing() {
    const auto leader = first_leader_s(result_.recording, pc::ChannelSelect::automatic);
    if (!leader) return;
    const std::string suspects = unusual_settings(settings_.machine);
    std::string cause = "the machine or its stored installation may not fit the tape";
    if (!suspects.empty())
        cause = (suspects.find(',') == std::string::npos ? "the option " : "the options ") +
                suspects + " may keep it from hearing the tape";
    result_.error = "the recording has a leader tone at " + mm_ss(*leader) +
                    ", but the program read nothing from it (" + cause + ")";
}

std::string Session::next_keys() {
    if (step_ == Step::done) return {};
    const std::string out = tap_.take();
    const double here = position();
    // However the dialogues go, the tape must move now and then: never answer for ever.
    idle_prompts_ = here == last_prompt_s_ ? idle_prompts_ + 1 : 0;
    if (idle_prompts_ > k_max_idle_prompts)
        return fail("the program keeps asking without reading: " + last_line(out));
    last_prompt_s_ = here;
    furthest_s_ = std::max(furthest_s_, here);
    if (ends_with_prompt(out, "Type het nummer van de gewenste instructie in: ")) {
        // Back at the menu without reading: the program has said why.
        if (awaiting_read_ && step_ == Step::data && current_ && !current_->expected.empty())
            return fail("the data file " + current_->expected.back() + " cannot be created");
        if (awaiting_read_) return fail("the program does not read from the tape: " + first_message(out));
        if (step_ == Step::options) {
            if (!options_keys_.empty()) {
                std::string keys = options_keys_.front();
                options_keys_.erase(options_keys_.begin());
                return keys;
            }
            step_ = Step::menu;
        }
        return at_menu();
    }
    // The start-up's questions about the machine: Return keeps what it found.
    if (step_ == Step::startup) return "\r";
    if (step_ == Step::options &&
        ends_with_prompt(out, "Geef een cijfer, letter, of alleen een return (voor geen wijziging) >> ")) {
        std::string keys = options_keys_.empty() ? "\r" : options_keys_.front();
        if (!options_keys_.empty()) options_keys_.erase(options_keys_.begin());
        return keys;
    }
    write_failures(out);
    if (ends_with_prompt(out, "Druk op de returntoets >> ")) return at_return(out);
    if (current_ && step_ == Step::data) block_faults(out, current_->record.faults);
    if (ends_with_prompt(out, "Wilt u het gelezen programma converteren? Type J/n : ")) {
        const bool convert = current_ && !current_->probe && current_->record.clean();
        if (convert) current_->expected.push_back(current_->stem + "-BA.BAS");
        return convert ? "J\r" : "N\r";
    }
    if (current_ && ends_with_prompt(out, "Geef de naam van de uitvoerfile : "))
        return current_->stem + "-BA\r";
    if (ends_with_prompt(out, "De uitvoerfile bestaat al! Overschrijven? Type J/n: ")) return "J\r";
    if (ends_with_prompt(out, "Geef de filenaam: ")) {
        if (!current_ || current_->probe || current_->saved) return "\r";
        current_->saved = true;
        const std::string name = current_->stem + (current_->record.clean() ? ".BAS" : "-BAD.BAS");
        current_->expected.insert(current_->expected.begin(), name);
        return name + "\r";
    }
    if (ends_with_prompt(out, "Type J(a)/n(ee) : ")) return "J\r";
    if (current_ && ends_with_prompt(out, "Geef de bestandsnaam (voor de diskette): ")) {
        current_->expected.push_back(current_->stem + ".TXT");
        return current_->stem + ".TXT\r";
    }
    if (ends_with_prompt(out, "bestaat al. Overschrijven? J/n : ")) return "J\r";
    if (ends_with_prompt(out, "Type j/N : ")) return "N\r";
    // A write of the transformation failed: stop it, as the rest would fail as well.
    if (ends_with_prompt(out, "Wilt u de BASICODE-3 transformatie beeindigen? Type j/N: ")) return "J\r";
    if (ends_with_prompt(out, "Wilt het lezen van een databestand beeindigen? Type J/n "))
        return at_end_question();
    return fail("unexpected question from the program: " + last_line(out));
}

std::string Session::at_menu() {
    if (step_ == Step::startup) {
        step_ = Step::options;
        auto& p = *program_;
        if (settings_.format) {
            const int wanted = *settings_.format == 1 ? 0 : 1;
            if (p.record.tape_format != wanted) {
                options_keys_.push_back("2\r");
                options_keys_.push_back(*settings_.format == 1 ? "1\r" : "3\r");
            }
        }
        // A faulty data block stops the reading, so that the session can decide what follows.
        if (!p.flags.data_error_stop) {
            options_keys_.push_back("E\r");
            options_keys_.push_back("1\r");
        }
        if (!options_keys_.empty()) {
            options_keys_.push_back("0\r");
            return "6\r";
        }
        step_ = Step::menu;
    }
    if (current_ && current_->record.kind == "program" && !current_->probe && !current_->saved) {
        step_ = Step::program;
        return "S\r";
    }
    if (current_) finish_current();
    if (data_next_) {
        data_next_ = false;
        step_ = Step::data;
        Current c;
        c.record.order = next_order_++;
        c.record.kind = "data";
        c.record.name = "DATA" + order_number(c.record.order);
        c.stem = unique_stem(folder_, c.record.order, "", c.record.name,
                             {".TXT", "-BAD.TXT", ".LOG"});
        current_ = std::move(c);
        awaiting_read_ = true;
        return "3\r";
    }
    if (tape_finished_) {
        step_ = Step::done;
        return "0\r";
    }
    step_ = Step::program;
    tap_.take_log();
    awaiting_read_ = true;
    return "1\r";
}

// A save (S) or a transformation that says it failed leaves no file to list, whatever it left
// on the disk: the read gets the fault "not written: NAME".
void Session::write_failures(const std::string& out) {
    if (!current_) return;
    auto not_written = [this](const std::string& suffix) {
        auto& files = current_->expected;
        const auto it = std::find(files.begin(), files.end(), current_->stem + suffix);
        if (it == files.end()) return;
        add_fault(current_->write_faults, "not written: " + *it);
        files.erase(it);
    };
    if (has(out, "De file is niet correct naar de schijf geschreven.")) {
        not_written(current_->record.clean() ? ".BAS" : "-BAD.BAS");
    }
    if (has(out, "Schrijffout, waarschijnlijk is de diskette vol.") || has(out, " kan niet worden getransformeerd.")) {
        not_written("-BA.BAS");
    }
}

std::string Session::at_return(const std::string& out) {
    if (step_ == Step::program && has(out, "Het laden begint direct na het intikken van de returntoets.")) {
        awaiting_read_ = false;
        // A read that starts where the last one started would read the same again: the
        // tape goes on from the furthest point reached instead.
        if (program_listens_++ > 0 && resume_s_ <= last_program_listen_s_)
            resume_s_ = std::max(resume_s_, furthest_s_);
        // Each read takes a leader tone of tape at least: far more reads than that is a loop.
        if (program_listens_ > k_max_reads_per_second * result_.length_s + 10)
            return fail("the reading does not move along the tape");
        last_program_listen_s_ = resume_s_;
        wind_to(resume_s_);
        listen_s_ = resume_s_;
        arm_program_watch();
    } else if (step_ == Step::program && has(out, "Het aantal gelezen bytes is ")) {
        program_read(out);
    } else if (step_ == Step::data && current_) {
        block_faults(out, current_->record.faults);
        if (has(out, "Het lezen van het bestand kan beginnen.")) {
            awaiting_read_ = false;
            wind_to(data_s_);
            listen_s_ = data_s_;
            arm_data_watch();
        } else if (has(out, "De datablokken worden naar de diskette geschreven.")) {
            current_->record.end_s = last_prompt_s_;
            if (!foreign_block_) resume_s_ = last_prompt_s_;
        }
        if (has(out, "Schrijffout bestand! Schijf vol?")) add_fault(current_->record.faults, "disk full");
    }
    return "\r";
}

void Session::program_read(const std::string& out) {
    watch();
    watch_ = Watch::off;
    const std::size_t at = out.find("Het aantal gelezen bytes is ");
    const std::size_t count = std::strtoul(out.c_str() + at + 28, nullptr, 10);
    const double end = position();
    const bool at_end = machine_->deck().at_end(machine_->now());
    if (at_end || end <= listen_s_) tape_finished_ = true;
    if (count == 0) {  // nothing came in (noise before the end of the tape, say)
        resume_s_ = end;
        return;
    }
    std::vector<std::string> faults;
    program_faults(out, faults);
    const auto& bytes = program_->buffer.bytes;
    if (has(out, "foutieve start byte") && first_byte_ == tape::k_block_start_byte) {
        // The first block of a data file: read again from where this read began, as one.
        data_next_ = true;
        data_s_ = listen_s_;
        tape_finished_ = false;
        Current c;
        c.record.kind = "program";
        c.probe = true;
        current_ = std::move(c);
        return;
    }
    Current c;
    ReadRecord& r = c.record;
    r.order = next_order_++;
    r.kind = "program";
    r.begin_s = first_arrival_.value_or(listen_s_);
    r.end_s = end;
    r.bytes = count;
    r.faults = std::move(faults);
    const std::string text(reinterpret_cast<const char*>(bytes.data()), program_->buffer.count());
    const std::string title = program_title(text);
    r.name = title.empty() ? "PROG" + order_number(r.order) : title;
    c.stem = unique_stem(folder_, r.order, title, r.name, {".BAS", "-BA.BAS", "-BAD.BAS", ".LOG"});
    current_ = std::move(c);
    resume_s_ = end;
}

std::string Session::at_end_question() {
    if (!current_) return "J\r";
    watch();
    auto& p = *program_;
    bool end = machine_->deck().at_end(machine_->now());
    if (end) {
        tape_finished_ = true;
        add_fault(current_->record.faults, "tape ended");
    }
    if (next_slot_ > 0) {
        const std::uint8_t* slot = p.buffer.bytes.data() + (next_slot_ - 1) * tape::k_block_slot_size;
        if (slot[0] != tape::k_block_start_byte) {
            // Not a block of this file: what follows it is read afresh from its leader.
            auto& f = current_->record.faults;
            f.erase(std::remove(f.begin(), f.end(), "start byte"), f.end());
            add_fault(f, "no end mark");
            resume_s_ = last_arrival_ > listen_s_ ? last_arrival_ - k_into_leader_s : listen_s_;
            foreign_block_ = true;
            tape_finished_ = false;
            return "J\r";
        }
        for (std::size_t i = tape::k_block_data_offset; i <= tape::k_block_stop_offset; ++i)
            end = end || slot[i] == tape::k_block_end_mark;
    }
    if (!end) listen_s_ = position();
    return end ? "J\r" : "N\r";
}

void Session::finish_current() {
    Current c = std::move(*current_);
    current_.reset();
    if (c.probe) return;
    ReadRecord& r = c.record;
    if (r.kind == "data") {
        watch();
        watch_ = Watch::off;
        r.begin_s = first_arrival_.value_or(listen_s_);
        if (r.end_s < r.begin_s) r.end_s = std::max(r.begin_s, last_prompt_s_);
        std::error_code ec;
        const fs::path file = folder_ / (c.stem + ".TXT");
        r.bytes = static_cast<std::size_t>(fs::file_size(file, ec));
        if (ec) r.bytes = 0;
        if (!r.clean() && !ec) {
            const std::string bad = c.stem + "-BAD.TXT";
            fs::rename(file, folder_ / bad, ec);
            if (!ec) c.expected = {bad};
        }
    }
    // The program as saved holds every byte that was read (a failed close may say nothing).
    const std::string saved = c.stem + (r.clean() ? ".BAS" : "-BAD.BAS");
    std::error_code size_ec;
    if (r.kind == "program" && std::find(c.expected.begin(), c.expected.end(), saved) != c.expected.end() &&
        fs::file_size(folder_ / saved, size_ec) != r.bytes) {
        add_fault(c.write_faults, "not written: " + saved);
        c.expected.erase(std::find(c.expected.begin(), c.expected.end(), saved));
    }
    for (const std::string& fault : c.write_faults) add_fault(r.faults, fault);
    for (const std::string& name : c.expected) {
        std::error_code ec;
        if (fs::is_regular_file(folder_ / name, ec)) {
            r.files.push_back(name);
        } else {
            add_fault(r.faults, "not written: " + name);
        }
    }
    if (settings_.transcript) {
        const std::string log = c.stem + ".LOG";
        if (write_whole_file(folder_ / log, tap_.take_log()))
            r.files.push_back(log);
        else
            add_fault(r.faults, "not written: " + log);
    }
    result_.reads.push_back(std::move(r));
}

void Session::wind_to(double seconds) {
    pc::TapeDeck& deck = machine_->deck();
    deck.wind(seconds - deck.position_seconds(machine_->now()), machine_->now());
}

void Session::arm_program_watch() {
    watch_ = Watch::program;
    first_byte_before_ = program_->buffer.bytes[0];
    first_arrival_.reset();
    first_byte_ = 0;
}

void Session::arm_data_watch() {
    watch_ = Watch::data;
    first_arrival_.reset();
    next_slot_ = 0;
    last_arrival_ = 0;
    foreign_block_ = false;
}

void Session::watch() {
    const auto& bytes = program_->buffer.bytes;
    if (watch_ == Watch::program && !first_arrival_ && bytes[0] != first_byte_before_) {
        first_arrival_ = position();
        first_byte_ = bytes[0];
    } else if (watch_ == Watch::data) {
        while (next_slot_ < k_max_slots && bytes[next_slot_ * tape::k_block_slot_size] != 0) {
            last_arrival_ = position();
            if (!first_arrival_) first_arrival_ = last_arrival_;
            ++next_slot_;
        }
    }
    if (settings_.progress)
        settings_.progress(position(), result_.length_s, static_cast<int>(result_.reads.size()));
}

}  // namespace

bool RecordingResult::clean() const {
    return !error && std::all_of(reads.begin(), reads.end(),
                                 [](const ReadRecord& r) { return r.clean(); });
}

RecordingResult extract_recording(const std::string& recording, const fs::path& folder,
                                  const ExtractSettings& settings) {
    Session session(recording, folder, settings);
    return session.run();
}

}  // namespace host
