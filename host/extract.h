// The extraction of whole recordings: every read on each tape kept in a folder, a summary
// table on standard output and an index.tsv beside the files.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "host/extract_session.h"

namespace host {

struct ExtractRequest {
    std::filesystem::path dir;            // where the files go
    std::vector<std::string> recordings;  // one subfolder each when there are several
    ExtractSettings settings;
    int jobs = 1;                         // recordings extracted at the same time
    bool progress = false;                // a progress line on standard error
};

// Exit status of an extraction.
inline constexpr int k_extract_clean = 0;        // every read clean
inline constexpr int k_extract_faults = 1;       // at least one read with a fault
inline constexpr int k_extract_unreadable = 3;   // a recording not extracted, or an index not written

// Runs the extraction, writes the summary to `out` and the index files; returns the status.
int run_extraction(const ExtractRequest& request, std::ostream& out);

// The summary of one recording (also what index.tsv holds, tab-separated).
std::string summary_table(const RecordingResult& result);
std::string index_tsv(const std::vector<RecordingResult>& results, bool with_recording);
std::string mm_ss(double seconds);

}  // namespace host
