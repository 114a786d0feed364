// One recording extracted: the program runs on its own virtual PC with the recording in the
// deck, and the session answers the program's questions as a user would, read after read,
// from the start of the tape to its end.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace host {

// What one read brought in.
struct ReadRecord {
    int order = 0;        // its place on the tape, from 1
    double begin_s = 0;   // where its first byte was on the tape
    double end_s = 0;     // where the reading ended
    std::string kind;     // "program" or "data"
    std::size_t bytes = 0;
    std::vector<std::string> faults;  // empty when the read was clean
    std::string name;                 // the title, or PROGNN / DATANN
    std::vector<std::string> files;   // the files kept, in the recording's folder
    bool clean() const { return faults.empty(); }
};

struct RecordingResult {
    std::string recording;
    std::filesystem::path folder;
    std::optional<std::string> error;  // the recording could not be played, or the run broke off
    double length_s = 0;
    std::vector<ReadRecord> reads;
    bool clean() const;
};

struct ExtractSettings {
    pc::MachineOptions machine;  // the virtual PC (the deck and the folder are set per recording)
    std::optional<int> format;   // 1 = BASICODE-1, 3 = BASICODE-3; none = the stored format
    bool transcript = false;     // keep each read's transcript as NN-NAME.LOG
    // Told now and then while a recording runs: tape position, tape length, reads so far.
    std::function<void(double, double, int)> progress;
};

RecordingResult extract_recording(const std::string& recording,
                                  const std::filesystem::path& folder,
                                  const ExtractSettings& settings);

}  // namespace host
