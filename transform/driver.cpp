// The transformation dialogue: where the source comes from, the output file, and the outcome.
#include <limits>
#include <string>

#include "disk/program_files.h"
#include "frame/console_io.h"
#include "frame/program.h"
#include "tape/signal.h"
#include "transform/detail/pass.h"
#include "transform/transform.h"

namespace transform {
namespace {

constexpr std::uint16_t k_status_nothing_to_do = 1;
constexpr std::uint16_t k_status_no_input_name = 2;
constexpr std::uint16_t k_status_not_overwritten = 8;
constexpr std::uint16_t k_status_cannot_create = 16;
// Below every index of the buffer: the loader has not set the end index.
constexpr std::int16_t k_not_loaded = std::numeric_limits<std::int16_t>::min();

class FileOutput final : public OutputSink {
public:
    explicit FileOutput(Program& p) : p_(p) {}
    std::uint16_t write_char(char c) override { return p_.program_text_file.write_char(c); }

private:
    Program& p_;
};

class ConsoleMessages final : public MessageSink {
public:
    explicit ConsoleMessages(Program& p) : p_(p) {}
    void write(std::string_view text) override { frame::write(p_, text); }
    void write_line(std::string_view text) override { frame::write_line(p_, text); }
    void error_beep() override { frame::error_beep(p_); }
    void write_heading(std::string_view text) override { frame::write_heading(p_, text); }
    char read_answer_key() override { return frame::read_answer_key(p_); }
    bool abort_requested() override { return tape::abort_requested(p_); }
    void clear_abort() override { tape::clear_abort(p_); }

private:
    Program& p_;
};

// Keeps the break hook in place for the pass, and takes it away on every way out.
class BreakHookScope {
public:
    explicit BreakHookScope(Program& p) : p_(p) { tape::install_break_hook(p_); }
    ~BreakHookScope() { release(); }
    void release() {
        if (installed_) tape::remove_break_hook(p_);
        installed_ = false;
    }

private:
    Program& p_;
    bool installed_ = true;
};

std::string status_report(std::uint16_t status, const std::string& output_name) {
    switch (status) {
        case k_status_no_input_name:
            return "Er is geen filenaam opgegeven.";
        case k_status_not_overwritten:
            return "De file: " + output_name + " wordt niet herschreven.";
        case k_status_cannot_create:
            return "De file: " + output_name + " kan niet worden getransformeerd.";
        case k_status_write_failed:
            return "Schrijffout, waarschijnlijk is de diskette vol.";
        default:
            return {};
    }
}

// The dialogue once a source is chosen: output name, input file, output file and the pass.
void convert(Program& p, const std::string& input_name) {
    std::uint16_t& status = p.transform.transform_status;
    std::string& output_name = p.transform.output_name;
    frame::write(p, "Geef de naam van de uitvoerfile : ");
    output_name = frame::read_line(p, frame::k_file_name_max);
    frame::line_end(p);
    output_name = output_name.empty() ? "TMP.BAS" : with_extension(output_name, "BAS");

    // A named file that cannot be opened leaves the buffer, with any earlier program, as it
    // was; the pass then stops instead of converting that earlier program. A file that was
    // read replaces the buffer's contents, also when it held no bytes at all (the buffer is
    // then empty and the pass stops all the same).
    if (!input_name.empty()) {
        std::int16_t end_index = k_not_loaded;
        disk::load_file_into_buffer(p, input_name, end_index, false);
        if (end_index == k_not_loaded) {
            status = k_status_nothing_to_do;
            return;
        }
        p.buffer.buffer_end = end_index;
    }
    pc::TextFile& file = p.program_text_file;
    if (p.buffer.empty()) {
        status = k_status_nothing_to_do;
    } else if (file.assign(output_name) == pc::io::ok && file.exists()) {
        frame::write(p, "De uitvoerfile bestaat al! Overschrijven? Type J/n: ");
        frame::error_beep(p);
        if (frame::read_answer_key(p) == 'N') status = k_status_not_overwritten;
    }
    if (status == 0) {
        if (file.rewrite() != pc::io::ok) {
            status = k_status_cannot_create;
        } else {
            frame::write_line(p, "De uitvoer wordt naar " + output_name + " geschreven.");
            transform_lines(p, p.buffer.buffer_end);
        }
    }
    if (file.is_open() && file.close() != pc::io::ok) status = k_status_write_failed;
}

bool ask_convert(Program& p) {
    frame::write(p, "Wilt u het gelezen programma converteren? Type J/n : ");
    return frame::read_answer_key(p) != 'N';
}

}  // namespace

// The extension always survives: a long name is shortened before it, not cut after it.
std::string with_extension(std::string_view name, std::string_view extension) {
    std::string_view base = name.substr(0, name.find('.'));
    const std::size_t room = frame::k_file_name_max - 1 - extension.size();
    if (base.size() > room) base = base.substr(0, room);
    return std::string(base) + "." + std::string(extension);
}

void transform_program(Program& p, bool from_menu) {
    frame::write_heading(p, "Transformatie van BASICODE naar BASICA formaat");
    std::string input_name;
    std::uint16_t& status = p.transform.transform_status;
    status = 0;
    bool ask_name = p.buffer.empty();
    if (from_menu && !p.buffer.empty()) {
        frame::write_line(
            p, "De programma buffer bevat " + std::to_string(p.buffer.count()) + " bytes.");
        ask_name = !ask_convert(p);
    }
    if (!from_menu && !ask_convert(p)) status = k_status_nothing_to_do;
    if (ask_name && status == 0) {
        frame::write(p, "Geef de naam van de te converteren file: ");
        input_name = frame::read_line(p, frame::k_file_name_max);
        if (input_name.empty()) status = k_status_no_input_name;
    }
    if (status == 0) convert(p, input_name);
    if (status == 0) return;

    frame::line_end(p);
    const std::string report = status_report(status, p.transform.output_name);
    if (!report.empty()) frame::write_line(p, report);
    frame::line_end(p);
    frame::wait_for_return(p);
}

void transform_lines(Program& p, std::int16_t end_index) {
    const std::size_t count = end_index <= tape::k_buffer_first ? 0 : tape::buffer_count(end_index);
    FileOutput out(p);
    ConsoleMessages messages(p);
    BreakHookScope hook(p);
    const PassResult result =
        transform_text(std::span<const std::uint8_t>(p.buffer.bytes.data(), count), out, messages);
    p.transform.transform_status = result.transform_status;
    hook.release();
    if (!result.messages_shown) return;
    if (result.rem_lines_added != 0) {
        frame::write_line(p, "Er zijn " + std::to_string(result.rem_lines_added) +
                                 " REM regels toegevoegd met regelnummer hoger dan 40000");
        frame::line_end(p);
    }
    frame::wait_for_return(p);
    frame::line_end(p);
}

}  // namespace transform
