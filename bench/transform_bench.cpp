// Benchmark: transforming a full buffer (53,247 bytes of BASICODE) into a BASICA file on a
// virtual PC, the output file included (create, 4,096-byte buffered writes, close).
// Goal: under 20 ms on one core. Run by hand: build/transform_bench [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "frame/program.h"
#include "pc/machine.h"
#include "transform/transform.h"

namespace {

// A program of typical BASICODE lines, cut to the buffer's capacity.
std::string make_program(std::size_t size_bytes) {
    const char* statements[] = {
        "PRINTA$;\"TOTAAL: \";T:GOSUB20",       "FORI=1TON STEP2:A(I)=A(I)+1:NEXTI",
        "IFA>BTHENPRINT\"GROTER:\";A:GOTO1000", "ONKGOSUB2000,2100,2200:RESTORE",
        "DATA12,34,\"TEKST, MET KOMMA\",56",    "REMDIT IS EEN OPMERKING:PRINT",
        "INPUT\"NAAM\";N$:LETL=LEN(N$)",        "DEFFNR(X)=INT(X*100+.5)/100:READX,Y",
    };
    // The text opens with a carriage return, the same form clean_up_buffer_text gives a buffer.
    std::string text = "\r";
    unsigned number = 1000;
    for (std::size_t i = 0; text.size() < size_bytes; ++i) {
        text += std::to_string(number) + " " + statements[i % 8] + "\r";
        // Restarting at 1000 keeps the numbers in range for any size. A full buffer does not get
        // that far: each line takes more than 30 bytes, so fewer than 1,800 lines fill it.
        number = number >= 32760 ? 1000 : number + 10;
    }
    // The loop overshoots by up to a line, so the last line may be cut in the middle of a
    // statement.
    text.resize(size_bytes);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is no number, and max lifts that to one run. The times are
    // therefore never empty when front and back are read below.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const auto dir = std::filesystem::temp_directory_path() / "transform-bench";
    std::filesystem::create_directories(dir);

    pc::MachineOptions options;
    options.current_directory = dir.string();
    pc::Machine machine(options);
    frame::Program program(machine);
    // The buffer is filled once, and every run transforms it from there.
    const std::string source = make_program(tape::k_buffer_max_count);
    std::copy(source.begin(), source.end(), program.buffer.bytes.begin());
    program.buffer.buffer_end = tape::buffer_index(static_cast<std::uint16_t>(source.size()));

    std::vector<double> ms;
    std::uintmax_t output_bytes = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        program.program_text_file.assign("OUT.BAS");
        if (program.program_text_file.rewrite() != 0) {
            std::fprintf(stderr, "cannot create %s\n", (dir / "OUT.BAS").c_str());
            return 1;
        }
        transform::transform_lines(program, program.buffer.buffer_end);
        // Closing belongs to the measured work, since bytes may still wait in the file's buffer.
        // It also has to come before the size is asked.
        program.program_text_file.close();
        const auto stop = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
        output_bytes = std::filesystem::file_size(dir / "OUT.BAS");
    }
    // Sorting puts the minimum first and the maximum last. With 30 runs the median is element 15,
    // the upper of the two middle values.
    std::sort(ms.begin(), ms.end());
    std::printf(
        "transform of %zu bytes -> %ju bytes: min %.3f ms, median %.3f ms, max %.3f ms "
        "(%d runs; goal < 20 ms)\n",
        source.size(), output_bytes, ms.front(), ms[ms.size() / 2], ms.back(), runs);
    std::filesystem::remove_all(dir);
    return 0;
}
