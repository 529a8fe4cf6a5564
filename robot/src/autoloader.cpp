/*
 * Simulates the autoloader by keeping one pending move per drive with a due time and settling it
 * lazily: every public call first runs advance(), which completes due moves and printer work in
 * time order. A completed move goes through perform(), which hands loads to load() and handles the
 * other moves with takeOut() to empty the drive and store() to file the disc into a bin. Discs are
 * files, and store() renames a disc file and its ".sectors" companion to a fresh numbered name in
 * a bin folder. The printer holds one disc at a time and refills itself from the accumulator queue
 * in advancePrinter().
 */
#include "autoloader.h"

#include <cmath>
#include <cstdio>
#include <system_error>

#include "qorobo.h"

namespace qorobo {

namespace fs = std::filesystem;

Autoloader::Autoloader(RobotSetup setup, DriveLoader& loader, DiscMaker& maker, const Clock& clock)
    : setup_(std::move(setup)), loader_(loader), maker_(maker), clock_(clock) {
    // Each stored pointer points into setup_.drives, which is owned here and never resized. If two
    // drives share an engine drive number, operator[] keeps only the last one.
    for (const auto& d : setup_.drives) drives_[d.engineDrive].drive = &d;
}

bool Autoloader::manages(int engineDrive) const { return drives_.count(engineDrive) != 0; }

// If any listed drive is unknown or has a move under way, the whole job is refused and no drive's
// state is touched.
bool Autoloader::beginJob(const std::vector<int>& drives) {
    advance();
    for (int d : drives) {
        auto it = drives_.find(d);
        if (it == drives_.end() || it->second.move.state == MoveState::Moving) return false;
    }
    // A failure left over from an earlier job must not end the new one at its first poll.
    for (int d : drives) drives_[d].move = Move{};
    return true;
}

void Autoloader::endJob(const std::vector<int>&) { advance(); }

// A scale of 0 or below makes moves and prints instant. For example, moveMs 3000 with a scale of
// 0.5 gives llround(1500.0) = 1500.
int64_t Autoloader::scaled(int64_t ms) const {
    if (setup_.timeScale <= 0) return 0;
    return static_cast<int64_t>(std::llround(static_cast<double>(ms) * setup_.timeScale));
}

bool Autoloader::isPrinterMove(int code) {
    return code == QOROBO_TO_PRINTER || code == QOROBO_PRINT_WINDOW_TO_PRINTER || code == QOROBO_MOVE_AND_PRINT;
}

int Autoloader::post(int engineDrive, int code, int set, int printCount) {
    advance();
    auto it = drives_.find(engineDrive);
    if (it == drives_.end()) return 0;
    // The set index is zero-based and checked here once, because perform(), load() and
    // advancePrinter() index setup_.sets without checking.
    if (set < 0 || static_cast<size_t>(set) >= setup_.sets.size()) return 0;
    auto& d = it->second;
    if (d.move.state == MoveState::Moving) return 0;
    switch (code) {
        case QOROBO_LOAD: case QOROBO_LOAD_STREAM: case QOROBO_UNLOAD: case QOROBO_UNLOAD_MANUAL:
        case QOROBO_REJECT: case QOROBO_REJECT_MANUAL: case QOROBO_TO_ACCUMULATOR:
        case QOROBO_PRINTER_TO_OUTPUT: case QOROBO_PRINTER_TO_REJECT:
            break;
        case QOROBO_TO_PRINTER: case QOROBO_PRINT_WINDOW_TO_PRINTER: case QOROBO_MOVE_AND_PRINT:
            if (!setup_.printer || faults_.printerBusy) return 0;
            break;
        default:
            return 0;
    }
    // Here only the absence of an accumulator is refused; whether it is full is checked when the
    // move completes.
    if (code == QOROBO_TO_ACCUMULATOR && setup_.accumulatorCapacity <= 0) return 0;
    // A printCount below 1 becomes 1. For example, with now at 10000, moveMs 3000 and a scale of
    // 1, the move falls due at 13000.
    d.move = Move{MoveState::Moving, code, set, printCount < 1 ? 1 : printCount, clock_.nowMs() + scaled(setup_.moveMs)};
    d.error.clear();
    return 1;
}

int Autoloader::check(int engineDrive) {
    advance();
    auto it = drives_.find(engineDrive);
    // An unknown drive reports a failure. An Idle drive, having no move, falls to the default and
    // reports done.
    if (it == drives_.end()) return QOROBO_MOVE_FAILED;
    switch (it->second.move.state) {
        case MoveState::Moving: return QOROBO_MOVE_RUNNING;
        case MoveState::Failed: return QOROBO_MOVE_FAILED;
        case MoveState::BinEmpty: return QOROBO_MOVE_BIN_EMPTY;
        default: return QOROBO_MOVE_DONE;
    }
}

int Autoloader::accumulatorRoom() {
    advance();
    if (setup_.accumulatorCapacity <= 0) return 0;
    return std::max(0, setup_.accumulatorCapacity - static_cast<int>(accumulator_.size()));
}

int Autoloader::printing() {
    advance();
    if (!setup_.printer) return 0;
    // Returns 0 with no printer, 2 while it holds a disc or the accumulator still has discs to
    // print, and 1 when it is idle.
    return printer_ || !accumulator_.empty() ? 2 : 1;
}

fs::path Autoloader::discIn(int engineDrive) const {
    auto it = drives_.find(engineDrive);
    return it == drives_.end() ? fs::path{} : it->second.disc;
}

const std::string& Autoloader::lastError(int engineDrive) const {
    static const std::string none;
    auto it = drives_.find(engineDrive);
    return it == drives_.end() ? none : it->second.error;
}

void Autoloader::advance() {
    const int64_t now = clock_.nowMs();
    advancePrinter(now);
    // Moves finish in the order of their due times so that a printer move waiting for the
    // printer sees the printer as it is at that moment.
    for (bool progressed = true; progressed;) {
        progressed = false;
        DriveState* next = nullptr;
        // The strict < picks the earliest due move. On a tie the drive met first wins, which is
        // the lowest engine drive in map order.
        for (auto& [_, d] : drives_)
            if (d.move.state == MoveState::Moving && d.move.dueMs <= now && (!next || d.move.dueMs < next->move.dueMs))
                next = &d;
        if (!next) break;
        // The printer is brought up to this move's due time, so a print that ended earlier has
        // already freed it.
        advancePrinter(next->move.dueMs);
        if (isPrinterMove(next->move.code) && printer_) {
            // The arm holds the disc until the printer is free.
            next->move.dueMs = printer_->doneMs;
            progressed = true;
            continue;
        }
        // perform() returns Done, Failed or BinEmpty, so the move leaves Moving and is not picked
        // again.
        next->move.state = perform(*next);
        progressed = true;
    }
    // Moves completed above may have started prints, so the printer is caught up to now once more.
    advancePrinter(now);
}

void Autoloader::advancePrinter(int64_t now) {
    // A free printer takes the next disc of the accumulator, also one that arrived after the
    // printer had finished.
    int64_t from = now;
    for (;;) {
        if (printer_) {
            if (printer_->doneMs > now) return;
            const Printing done = *printer_;
            printer_.reset();
            auto& set = setup_.sets[static_cast<size_t>(done.set)];
            fs::path disc = done.disc;
            DriveState none;
            // Storing needs a DriveState for its error. A throwaway one is passed, so no drive's
            // lastError shows a failure here.
            store(disc, setup_.folder / ("set-" + std::to_string(done.set + 1)) / "output", set.output, none);
            from = done.doneMs;
        }
        if (accumulator_.empty()) return;
        auto [next, nextSet] = accumulator_.front();
        accumulator_.pop_front();
        // Discs from the accumulator print one copy each, whatever printCount their move had.
        startPrint(next, nextSet, from, 1);
    }
}

void Autoloader::startPrint(fs::path disc, int set, int64_t from, int copies) {
    // For example, printMs 15000, a scale of 1, 2 copies and a start of 13000 give doneMs 43000.
    printer_ = Printing{std::move(disc), set, from + scaled(setup_.printMs) * copies};
}

bool Autoloader::fail(DriveState& d, std::string why) {
    d.error = std::move(why);
    return false;
}

// serial_ is shared by all folders and counts up until a name is free there, so names are never
// reused while files keep them.
fs::path Autoloader::fileIn(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (;;) {
        char name[32];
        std::snprintf(name, sizeof name, "disc-%06llu.disc", static_cast<unsigned long long>(++serial_));
        fs::path p = folder / name;
        if (!fs::exists(p, ec)) return p;
    }
}

// An empty path means there is no disc, and that counts as success. On success the disc path is
// cleared and its new name is appended to the bin.
bool Autoloader::store(fs::path& disc, const fs::path& folder, std::vector<fs::path>& bin, DriveState& d) {
    if (disc.empty()) return true;
    fs::path target = fileIn(folder);
    std::error_code ec;
    // A disc is its disc file and, once anything was recorded, its sector file beside it
    // ("NAME.sectors"): moving only the first would leave a disc without its data.
    const fs::path sectors = disc.string() + ".sectors";
    if (fs::exists(sectors, ec)) {
        // The sector file moves first. If it fails, the disc file stays where it was.
        fs::rename(sectors, target.string() + ".sectors", ec);
        if (ec) return fail(d, "cannot put " + sectors.string() + " into " + folder.string() + ": " + ec.message());
    }
    fs::rename(disc, target, ec);
    if (ec) return fail(d, "cannot put " + disc.string() + " into " + folder.string() + ": " + ec.message());
    bin.push_back(target);
    disc.clear();
    return true;
}

// After a successful eject the drive's disc path, possibly empty, passes to `disc` and the drive
// is left empty. A failed eject changes neither.
bool Autoloader::takeOut(DriveState& d, fs::path& disc) {
    std::string error;
    if (!loader_.eject(d.drive->address, &error)) return fail(d, "eject failed: " + error);
    disc = std::move(d.disc);
    d.disc.clear();
    return true;
}

Autoloader::MoveState Autoloader::load(DriveState& d) {
    auto& set = setup_.sets[static_cast<size_t>(d.move.set)];
    const fs::path setFolder = setup_.folder / ("set-" + std::to_string(d.move.set + 1));
    if (!d.disc.empty()) {
        fail(d, "the drive already holds a disc");
        return MoveState::Failed;
    }
    // A stacked set counts its stack; otherwise inputCount counts blanks.
    const bool empty = set.stacked ? set.stack.empty() : set.inputCount <= 0;
    if (empty) {
        fail(d, "the input bin of " + set.name + " is empty");
        // Only a stream load reports BinEmpty. A plain load reports Failed; both leave the error
        // text set.
        return d.move.code == QOROBO_LOAD_STREAM ? MoveState::BinEmpty : MoveState::Failed;
    }
    // While the refused-disc fault is armed, the disc comes from refusedTemplate. If that is
    // empty, a fresh "dvdram" blank is made instead.
    const bool refused = faults_.refusedDiscs > 0;
    fs::path file = fileIn(setup_.folder / "discs");
    fs::path templateFile = refused ? setup_.refusedTemplate : set.blankTemplate;
    // A non-empty front entry is a master's disc file to copy, and an empty one means a blank of
    // the set's template.
    if (set.stacked && !refused && !set.stack.front().empty()) templateFile = set.stack.front();
    std::string error;
    const bool made = refused && setup_.refusedTemplate.empty() ? maker_.make("dvdram", {}, file, &error)
                                                                 : maker_.make(set.medium, templateFile, file, &error);
    if (!made) {
        fail(d, "cannot make a disc: " + error);
        return MoveState::Failed;
    }
    // Counts drop only after a disc was made. A refused disc in a stacked set leaves the stack
    // entry for the next load.
    if (refused) --faults_.refusedDiscs;
    if (set.stacked) {
        if (!refused) set.stack.pop_front();
        set.inputCount = static_cast<int>(set.stack.size());
    } else {
        --set.inputCount;
    }
    // If the drive refuses the disc, the made file goes to the set's reject bin, and the drive's
    // error reports the load failure.
    if (!loader_.load(d.drive->address, file, &error)) {
        DriveState none;
        store(file, setFolder / "reject", set.rejected, none);
        fail(d, "load failed: " + error);
        return MoveState::Failed;
    }
    d.disc = file;
    return MoveState::Done;
}

Autoloader::MoveState Autoloader::perform(DriveState& d) {
    auto done = [](bool ok) { return ok ? MoveState::Done : MoveState::Failed; };
    // operator[] adds a zero count for drives without injected failures.
    auto& failures = faults_.failMoves[d.drive->engineDrive];
    // An injected failure ends the move before any disc moves, using up one count.
    if (failures > 0) {
        --failures;
        return done(fail(d, "injected move failure"));
    }
    auto& set = setup_.sets[static_cast<size_t>(d.move.set)];
    const fs::path setFolder = setup_.folder / ("set-" + std::to_string(d.move.set + 1));
    fs::path disc;
    switch (d.move.code) {
        case QOROBO_LOAD:
        case QOROBO_LOAD_STREAM:
            return load(d);
        case QOROBO_UNLOAD:
        case QOROBO_UNLOAD_MANUAL:
            return done(takeOut(d, disc) && store(disc, setFolder / "output", set.output, d));
        case QOROBO_REJECT:
        case QOROBO_REJECT_MANUAL:
            return done(takeOut(d, disc) && store(disc, setFolder / "reject", set.rejected, d));
        case QOROBO_TO_ACCUMULATOR:
            // Fullness is judged when the arm arrives, which may be well after post() accepted the
            // move.
            if (static_cast<int>(accumulator_.size()) >= setup_.accumulatorCapacity)
                return done(fail(d, "the accumulator is full"));
            if (!takeOut(d, disc)) return MoveState::Failed;
            // An empty drive puts nothing into the accumulator, yet the move still succeeds.
            if (!disc.empty()) accumulator_.emplace_back(std::move(disc), d.move.set);
            return MoveState::Done;
        case QOROBO_TO_PRINTER:
        case QOROBO_PRINT_WINDOW_TO_PRINTER:
        case QOROBO_MOVE_AND_PRINT:
            if (!takeOut(d, disc)) return MoveState::Failed;
            // The print starts at the move's due time rather than now, so timing stays the same
            // when advance() catches up late.
            if (!disc.empty()) startPrint(std::move(disc), d.move.set, d.move.dueMs, d.move.printCount);
            return MoveState::Done;
        case QOROBO_PRINTER_TO_OUTPUT:
        case QOROBO_PRINTER_TO_REJECT: {
            // The printer hands a printed disc to the output bin by itself (and takes the
            // next one from the accumulator): a print window finds it done and empty.
            if (!printer_) return MoveState::Done;
            disc = printer_->disc;
            printer_.reset();
            return done(d.move.code == QOROBO_PRINTER_TO_OUTPUT ? store(disc, setFolder / "output", set.output, d)
                                                                : store(disc, setFolder / "reject", set.rejected, d));
        }
    }
    // post() accepts only the codes handled above, so this line is reached only for a code that
    // got past it some other way.
    return done(fail(d, "unknown move"));
}

}  // namespace qorobo
