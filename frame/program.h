// The program object: owns the installation record, the run-time flags, the program buffer
// and each subsystem's state, and runs on one pc::Platform. A test builds a fresh Program on
// a scripted virtual PC.
#pragma once

#include <cstddef>
#include <string>

#include "disk/disk_state.h"
#include "frame/install_record.h"
#include "frame/run_flags.h"
#include "pc/dos.h"
#include "pc/platform.h"
#include "setup/setup_state.h"
#include "tape/program_buffer.h"
#include "tape/tape_state.h"
#include "transform/transform_state.h"

namespace frame {

// How the console routines reach the screen (chosen at start-up).
enum class ConsoleMode {
    screen_driver,  // the console layer's screen driver and BIOS keyboard
    dos_handles,    // DOS standard input and output (MS-DOS mode, ANSI mode)
};

// The longest file name the program keeps (shorter ones are taken whole, longer ones cut).
inline constexpr std::size_t k_file_name_max = 63;

struct Program {
    explicit Program(pc::Platform& platform)
        : pc(platform), program_text_file(platform.dos()), data_text_file(platform.dos()) {}

    pc::Platform& pc;
    InstallRecord record = shipped_record();
    RunFlags flags;
    ConsoleMode console_mode = ConsoleMode::screen_driver;

    tape::ProgramBuffer buffer;
    tape::TapeState tape;
    disk::DiskState disk;
    transform::TransformState transform;
    setup::SetupState setup;

    std::string file_name;  // shared file name, at most k_file_name_max characters
    pc::TextFile program_text_file;
    pc::TextFile data_text_file;
};

// Runs the whole program (start-up, main menu); returns the exit code of a normal end.
int run_program(Program& program);

}  // namespace frame
