/*
 * Extracts a list of recordings on one or more threads and reports what was found. The workers
 * draw recording numbers from one atomic counter and store each result in its own slot, so the
 * results need no lock; the progress line, which they share, has a mutex. After all threads have
 * joined, the calling thread alone prints the tables and writes the index files, in the order of
 * the request. The same row cells feed both the printed table and the tab-separated index. The
 * exit status is the worst outcome met on the way.
 */
#include "host/extract.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <ostream>
#include <thread>

#include "host/extract_names.h"
#include "host/whole_file.h"

namespace host {

namespace {

// The separator is added only once the text is non-empty, so empty items at the front leave no
// trace. Index rows start with the order number, which is never empty, so an empty name further on
// still keeps its column.
std::string joined(const std::vector<std::string>& items, const std::string& separator) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
    return text;
}

std::string outcome(const ReadRecord& r) { return r.clean() ? "ok" : joined(r.faults, ", "); }

// The progress line on standard error: one entry per recording under way.
class Progress {
public:
    // The entries get their full size here, so that each recording has a fixed slot and the vector
    // never grows while workers use it.
    Progress(bool on, std::size_t count) : on_(on), entries_(count) {}

    // Called from the worker threads. The entry is stored even when the line is not redrawn, so
    // the next redraw shows the latest state of each recording.
    void update(std::size_t index, const std::string& name, double pos, double len, int found) {
        if (!on_) return;
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> lock(mutex_);
        entries_[index] = name + " " + mm_ss(pos) + "/" + mm_ss(len) + " " +
                          std::to_string(found) + (found == 1 ? " read" : " reads");
        // The 200 ms limit is shared by all recordings: an update from one holds back a redraw by
        // another.
        if (now - last_ < std::chrono::milliseconds(200)) return;
        last_ = now;
        std::string line;
        for (const std::string& e : entries_)
            if (!e.empty()) line += (line.empty() ? "" : " | ") + e;
        // The line is redrawn in place by a carriage return and an erase to the end of the line,
        // which works on one screen row only; the cut at 150 bytes bounds its length.
        if (line.size() > 150) line.resize(150);
        std::fprintf(stderr, "\r\033[K%s", line.c_str());
        std::fflush(stderr);
    }
    // Only empties the slot; the entry leaves the screen at the next redraw by another recording,
    // or at clear().
    void done(std::size_t index) {
        if (!on_) return;
        std::lock_guard<std::mutex> lock(mutex_);
        entries_[index].clear();
    }
    // Takes no lock, so it must be called after the workers have been joined.
    void clear() {
        if (on_) std::fprintf(stderr, "\r\033[K");
    }

private:
    bool on_;
    std::mutex mutex_;
    std::vector<std::string> entries_;
    std::chrono::steady_clock::time_point last_{};
};

// Where an index goes: an index of an earlier extraction with the same columns gets the new
// rows after its own (so it lists every read whose files are in the folder); one with other
// columns is left as it is and the new one is "index~2.tsv", "index~3.tsv", ...
std::filesystem::path index_path(const std::filesystem::path& dir, const std::string& header,
                                 bool& append) {
    // Tries index.tsv, then index~2.tsv and so on, and stops at the first name that is unused or
    // whose header matches.
    for (int n = 1;; ++n) {
        const auto path = dir / (n == 1 ? std::string("index.tsv") : "index~" + std::to_string(n) + ".tsv");
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) {
            append = false;
            return path;
        }
        std::ifstream old(path, std::ios::binary);
        std::string first;
        // getline drops the newline that `header` still has, hence the added one. The file is
        // opened in binary, so a header ending in CR LF counts as different and that file is left
        // alone.
        if (old && std::getline(old, first) && first + "\n" == header) {
            append = true;
            return path;
        }
    }
}

// Writes an index (its header line, then its rows) into `dir`, whole or not at all (an index
// it adds to keeps its rows); reports a failure on standard error.
bool write_index(const std::filesystem::path& dir, const std::string& text) {
    // The header includes its newline, so that its size is also the offset of the first row.
    const std::string header = text.substr(0, text.find('\n') + 1);
    bool append = false;
    const auto path = index_path(dir, header, append);
    std::string whole = text;
    if (append) {
        // The old rows are read in full and written back with the new ones behind them. A missing
        // final newline is added first, or the first new row would run on from the last old one.
        // If the file can't be opened, `whole` is left empty and reported as a failure, so the old
        // rows are not replaced by the new ones alone.
        std::ifstream old(path, std::ios::binary);
        std::string rows((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
        if (!rows.empty() && rows.back() != '\n') rows += '\n';
        whole = old.is_open() ? rows + text.substr(header.size()) : std::string();
    }
    if (!whole.empty() && write_whole_file(path, whole)) return true;
    std::fprintf(stderr, "TOONWERK.EXE: cannot write %s\n", path.string().c_str());
    return false;
}

// The last cell is not padded, so lines carry no trailing blanks. The max keeps resize from
// cutting a cell wider than its column.
std::string table_row(const std::vector<std::string>& cells, const std::vector<std::size_t>& widths) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        std::string cell = cells[i];
        if (i + 1 < cells.size()) cell.resize(std::max(cell.size(), widths[i]), ' ');
        line += (i ? "  " : "") + cell;
    }
    return line + "\n";
}

// The order of the cells must match the headings in both summary_table and index_tsv.
std::vector<std::string> row_cells(const ReadRecord& r) {
    return {order_number(r.order), mm_ss(r.begin_s), mm_ss(r.end_s), r.kind,
            std::to_string(r.bytes), outcome(r), r.name, joined(r.files, " ")};
}

// The line under the tables of several recordings.
std::string totals(const std::vector<RecordingResult>& results) {
    // A recording with an error still adds the reads it has, so its reads can count here while it
    // is also counted as not extracted.
    std::size_t reads = 0, clean = 0, failed = 0;
    for (const RecordingResult& result : results) {
        reads += result.reads.size();
        clean += static_cast<std::size_t>(std::count_if(
            result.reads.begin(), result.reads.end(), [](const ReadRecord& r) { return r.clean(); }));
        failed += result.error ? 1 : 0;
    }
    return std::to_string(results.size()) + " recordings, " + std::to_string(reads) +
           " read(s), " + std::to_string(clean) + " clean, " + std::to_string(failed) +
           " not extracted\n";
}

}  // namespace

// Negative times become 0, fractions are dropped and minutes run on past an hour: 3725.9 gives
// "62:05".
std::string mm_ss(double seconds) {
    const auto whole = static_cast<long>(std::max(0.0, seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld", whole / 60, whole % 60);
    return text;
}

// An error doesn't suppress the table: reads present beside it are still listed. The line about
// finding nothing appears only without an error.
std::string summary_table(const RecordingResult& result) {
    std::string text = result.recording + " -> " + result.folder.string() + "\n";
    if (result.error) text += "  not extracted: " + *result.error + "\n";
    if (result.reads.empty()) {
        if (!result.error) text += "  no program or data file found on this recording\n";
        return text;
    }
    const std::vector<std::string> head = {"#", "begin", "end", "kind", "bytes",
                                           "outcome", "name", "files"};
    std::vector<std::size_t> widths(head.size());
    // The headings are a row like the others, so they count towards the column widths.
    std::vector<std::vector<std::string>> rows = {head};
    for (const ReadRecord& r : result.reads) rows.push_back(row_cells(r));
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    for (const auto& row : rows) text += "  " + table_row(row, widths);
    const auto clean = std::count_if(result.reads.begin(), result.reads.end(),
                                     [](const ReadRecord& r) { return r.clean(); });
    text += "  " + std::to_string(result.reads.size()) + " read(s), " + std::to_string(clean) +
            " clean\n";
    return text;
}

// The extra first column also changes the header, which keeps index_path from adding combined rows
// to the index of a single recording.
std::string index_tsv(const std::vector<RecordingResult>& results, bool with_recording) {
    std::string text = std::string(with_recording ? "recording\t" : "") +
                       "order\tbegin\tend\tkind\tbytes\toutcome\tname\tfiles\n";
    for (const RecordingResult& result : results) {
        const std::string prefix =
            with_recording ? result.folder.filename().string() + "\t" : std::string();
        for (const ReadRecord& r : result.reads) text += prefix + joined(row_cells(r), "\t") + "\n";
    }
    return text;
}

int run_extraction(const ExtractRequest& request, std::ostream& out) {
    const std::size_t count = request.recordings.size();
    const bool several = count > 1;
    const std::vector<std::string> folders = recording_folders(request.recordings);
    std::vector<RecordingResult> results(count);
    Progress progress(request.progress, count);
    std::atomic<std::size_t> next{0};
    // No more threads than recordings: 8 jobs for 3 recordings gives 3.
    const std::size_t jobs = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(1, request.jobs)), 1, count);
    auto worker = [&] {
        // Each fetch-and-add hands an index to exactly one worker, and a worker stops at the first
        // index past the end.
        for (std::size_t i = next++; i < count; i = next++) {
            // A copy for each recording, since the progress callback below is tied to its index
            // and label.
            ExtractSettings settings = request.settings;
            // Several recordings at once keep the cores busy already: each decodes on demand
            // (decoding ahead would cost more processor time for no sooner result).
            if (jobs > 1) settings.machine.decode_ahead = false;
            const std::string label = folders[i];
            settings.progress = [&progress, i, label](double pos, double len, int found) {
                progress.update(i, label, pos, len, found);
            };
            const auto folder = several ? request.dir / folders[i] : request.dir;
            results[i] = extract_recording(request.recordings[i], folder, settings);
            progress.done(i);
        }
    };
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread works too; with one job no thread is created.
    for (std::size_t t = 1; t < jobs; ++t) threads.emplace_back(worker);
    worker();
    // The results may be read only after this point, when no worker can still be writing its slot.
    for (std::thread& t : threads) t.join();
    progress.clear();

    // Unreadable outranks faults, and faults replace only a clean status, so a later recording
    // can't lower it. A recording with an error gets no index of its own.
    int status = k_extract_clean;
    for (const RecordingResult& result : results) {
        out << summary_table(result) << "\n";
        if (result.error) {
            std::fprintf(stderr, "TOONWERK.EXE: %s: %s\n", result.recording.c_str(),
                         result.error->c_str());
            status = k_extract_unreadable;
        } else if (!write_index(result.folder, index_tsv({result}, false))) {
            status = k_extract_unreadable;
        } else if (!result.clean() && status == k_extract_clean) {
            status = k_extract_faults;
        }
    }
    if (several) {
        out << totals(results);
        if (!write_index(request.dir, index_tsv(results, true))) status = k_extract_unreadable;
    }
    out.flush();
    return status;
}

}  // namespace host
