// QoHelper: the drive service and its disc tools.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "export.h"
#include "press.h"
#include "qohelper.h"

namespace {

using namespace qohelper;

// Set only while serve() sits in run(), and null otherwise, so the signal handler reaches a server
// only while it is listening.
qohelper::Server* gServer = nullptr;

// Installed for SIGTERM and SIGINT: stopping the server makes run() return, so serve() goes on to
// write the discs back before exiting.
void onSignal(int) {
    if (gServer) gServer->stop();
}

// Returns 2 for a malformed command line, which keeps it apart from 1, the status for a refused or
// failed operation.
int usage() {
    std::cerr << "usage:\n"
                 "  QoHelper serve --bus FILE [--socket PATH]\n"
                 "  QoHelper disc new MEDIUM -o DISC     (cdr, cdrw, dvdr, dvdrw, dvdplusr, dvdplusrw, dvdram,\n"
                 "                                        ddcdr, ddcdrw)\n"
                 "       [--unformatted]                  (dvdram: bare, instead of formatted as sold)\n"
                 "  QoHelper disc press SOURCE -o DISC   (an .iso image, a .cue sheet or a cdrdao .toc file)\n"
                 "       [--medium MEDIUM] [--open] [--layers 1|2] [--opposite-path]\n"
                 "       (both refuse a disc a drive holds; new refuses a written disc unless --force)\n"
                 "  QoHelper disc export DISC (--cue|--toc|--iso) OUT\n"
                 "  QoHelper disc info DISC\n"
                 "  QoHelper load A:T DISC [--socket PATH]\n"
                 "  QoHelper eject A:T [--socket PATH]\n"
                 "  QoHelper fault A:T FAULT [--socket PATH]  (medium-error=LBA, not-ready=N, hang=OPCODE, gone,\n"
                 "       opc-failure, underrun, clear)\n"
                 "  QoHelper log A:T [--socket PATH]\n";
    return 2;
}

// Every refused operation goes through here, giving exit status 1 and a reason on stderr.
int fail(const std::string& why) {
    std::cerr << "QoHelper: " << why << "\n";
    return 1;
}

// Takes "--name VALUE" out of args.
std::string option(std::vector<std::string>& args, const std::string& name) {
    // The bound i + 1 < size leaves a trailing "--name" that has no value in args, where the
    // callers' count checks turn it into usage. Only the first occurrence is removed. An absent
    // option and an empty value both return an empty string.
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == name) {
            std::string v = args[i + 1];
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
            return v;
        }
    return {};
}

// Takes a lone "--name" out of args.
bool flag(std::vector<std::string>& args, const std::string& name) {
    // Removes only the first occurrence; a repeated flag leaves a stray argument that makes the
    // caller's count check fail.
    auto it = std::find(args.begin(), args.end(), name);
    if (it == args.end()) return false;
    args.erase(it);
    return true;
}

// The pressing options beside the source: another medium, an open last session, DVD layers.
struct PressOptions {
    // Left empty when no --medium was given, so the plan's own medium kind stands.
    std::optional<MediumKind> medium;
    bool open = false;
    uint8_t layers = 0;
    bool oppositeTrackPath = false;

    // Only the medium is conditional. open, layers and the opposite path are always copied, so
    // without their options the plan gets false, 0 and false.
    void applyTo(DiscPlan& plan) const {
        if (medium) plan.kind = *medium;
        plan.open = open;
        plan.layers = layers;
        plan.oppositeTrackPath = oppositeTrackPath;
    }
};

// All four options are removed before anything is checked, so on an error args has already lost
// them. Errors are reported through the comma expressions, which set *error and yield false.
bool takePressOptions(std::vector<std::string>& args, PressOptions& out, std::string* error) {
    const std::string medium = option(args, "--medium");
    const std::string layers = option(args, "--layers");
    out.open = flag(args, "--open");
    out.oppositeTrackPath = flag(args, "--opposite-path");
    if (!medium.empty()) {
        auto kind = mediumFromName(medium);
        if (!kind) return *error = "unknown medium " + medium, false;
        out.medium = *kind;
    }
    if (!layers.empty()) {
        if (layers != "1" && layers != "2") return *error = "--layers takes 1 or 2", false;
        // Only "1" or "2" get here, so subtracting '0' yields 1 or 2.
        out.layers = static_cast<uint8_t>(layers[0] - '0');
    }
    return true;
}

// The trailing %c catches leftovers: "0:1" converts two fields and passes, while "0:1x" converts
// three and is refused. Each part must be at most 255.
bool parseAddress(const std::string& s, uint8_t& a, uint8_t& t) {
    unsigned x = 0, y = 0;
    char extra = 0;
    if (std::sscanf(s.c_str(), "%u:%u%c", &x, &y, &extra) != 2 || x > 255 || y > 255) return false;
    a = static_cast<uint8_t>(x);
    t = static_cast<uint8_t>(y);
    return true;
}

int serve(std::vector<std::string> args) {
    std::string bus = option(args, "--bus");
    std::string socket = option(args, "--socket");
    // Anything left after the two options are taken is an unknown argument.
    if (bus.empty() || !args.empty()) return usage();
    std::string error;
    auto service = Service::fromBusFile(bus, &error);
    if (!service) return fail(error);
    if (socket.empty()) socket = socketPath({}, &error);
    if (socket.empty()) return fail(error);
    Server server(*service);
    if (!server.listen(socket, &error)) return fail(error);
    gServer = &server;
    // The value-initialized struct gives an empty mask and no flags, so the handler is installed
    // without SA_RESTART.
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // Ignoring SIGPIPE makes a write to a client that has hung up fail with an error instead of
    // ending the whole service.
    std::signal(SIGPIPE, SIG_IGN);
    std::cerr << "QoHelper: serving " << service->devices().size() << " bus entries on " << socket << "\n";
    server.run();
    gServer = nullptr;
    // Discs held in drives are written back only after run() returns; if that fails the exit
    // status is 1 even though the stop was orderly.
    if (!service->flushAll(&error)) return fail("discs not saved: " + error);
    return 0;
}

void describe(const Medium& m) {
    const DiscLayout& d = m.layout();
    // Indexed by the value of DiscState, so the names must stay in the enum's order.
    static const char* states[] = {"blank", "appendable", "closed"};
    std::cout << "medium " << mediumName(d.kind) << ", " << states[static_cast<int>(d.state)] << ", " << d.sessions.size()
              << " session(s), " << d.tracks.size() << " track(s), " << d.usedBlocks() << " blocks used";
    if (!d.mcn.empty()) std::cout << ", MCN " << d.mcn;
    // CD-TEXT is held as 18-byte packs, so 216 bytes show as 12 packs.
    if (!d.cdText.empty()) std::cout << ", CD-TEXT " << d.cdText.size() / 18 << " packs";
    if (d.formatIncomplete) std::cout << ", background format stopped short";
    std::cout << "\n";
    static const char* modes[] = {"audio", "mode1", "mode2", "mode2-xa"};
    for (const auto& t : d.tracks) {
        std::cout << "track " << int(t.number) << " session " << int(t.session) << " " << modes[static_cast<int>(t.mode)]
                  << " start " << t.start << " length " << t.length() << " pregap " << (t.start - t.pregapStart);
        if (!t.isrc.empty()) std::cout << " ISRC " << t.isrc;
        if (!t.indexes.empty()) std::cout << " indexes " << t.indexes.size() + 1;
        std::cout << "\n";
    }
}

int disc(std::vector<std::string> args) {
    if (args.empty()) return usage();
    std::string verb = args[0];
    args.erase(args.begin());
    std::string error;
    if (verb == "new" || verb == "press") {
        std::string out = option(args, "-o");
        PressOptions options;
        // Pressing options are taken out before the argument count is checked, so they do not
        // count as leftovers. For "new" they stay in args and fail that check.
        if (verb == "press" && !takePressOptions(args, options, &error)) return fail(error);
        // --unformatted is taken only for "new"; for "press" it stays in args and the count check
        // turns it into usage.
        const bool unformatted = verb == "new" && flag(args, "--unformatted");
        const bool force = flag(args, "--force");
        // Exactly one positional argument must remain: the medium name for "new" or the source for
        // "press".
        if (out.empty() || args.size() != 1) return usage();
        // A drive holding the disc would write its own copy back over the new one.
        if (DiscHold::heldByAnother(out)) return fail(out + " is in a drive of the drive service; eject it first");
        // A missing or unreadable file counts as free to replace. Only a loaded disc that is not
        // blank, or that has tracks, refuses without --force.
        if (verb == "new" && !force) {
            std::string ignored;
            auto old = Medium::load(out, &ignored);
            if (old && (old->layout().state != DiscState::Blank || !old->layout().tracks.empty()))
                return fail(out + " holds a written disc; give --force to replace it");
        }
        if (verb == "new") {
            auto kind = mediumFromName(args[0]);
            if (!kind) return fail("unknown medium " + args[0]);
            auto form = unformatted ? DvdRamForm::Unformatted : DvdRamForm::Formatted;
            if (unformatted && *kind != MediumKind::DvdRam) return fail("--unformatted applies to dvdram only");
            if (!newBlankDisc(*kind, out, &error, form)) return fail(error);
            return 0;
        }
        // The source gives the plan, then the command-line options override parts of it before it
        // is pressed.
        auto plan = planFromSource(args[0], &error);
        if (!plan) return fail(error);
        options.applyTo(*plan);
        auto m = pressPlan(*plan, out, &error);
        if (!m) return fail(error);
        describe(*m);
        return 0;
    }
    if (verb == "info") {
        if (args.size() != 1) return usage();
        auto m = Medium::load(args[0], &error);
        if (!m) return fail(error);
        describe(*m);
        return 0;
    }
    if (verb == "export") {
        if (args.size() != 3) return usage();
        auto m = Medium::load(args[0], &error);
        if (!m) return fail(error);
        const std::string& how = args[1];
        if (how == "--cue") return exportCue(*m, args[2], &error) ? 0 : fail(error);
        if (how == "--toc") return exportToc(*m, args[2], &error) ? 0 : fail(error);
        if (how == "--iso") {
            auto files = exportIso(*m, args[2], &error);
            // exportIso reports failure as an empty list of files; on success each written path is
            // printed on its own line.
            if (files.empty()) return fail(error);
            for (const auto& f : files) std::cout << f.string() << "\n";
            return 0;
        }
        return usage();
    }
    return usage();
}

int control(ControlAction action, std::vector<std::string> args) {
    std::string socket = option(args, "--socket");
    // load and fault need an address and an argument; eject and log take only the address.
    size_t want = action == ControlAction::Load || action == ControlAction::Fault ? 2 : 1;
    if (args.size() != want) return usage();
    ControlBlock c;
    if (!parseAddress(args[0], c.adapter, c.target)) return fail("address must be ADAPTER:TARGET, e.g. 0:1");
    c.action = action;
    if (action == ControlAction::Load) {
        std::error_code ec;
        // The path is made absolute against this command's working directory. If that fails, it is
        // sent exactly as typed.
        auto p = std::filesystem::absolute(args[1], ec);
        c.argument = ec ? args[1] : p.string();
    } else if (action == ControlAction::Fault) {
        c.argument = args[1];
    }
    std::string error;
    if (socket.empty()) socket = socketPath({}, &error);
    if (socket.empty()) return fail(error);
    Client client(socket);
    std::string message;
    // Any result but Ok fails with the client's message. On success the service's message is
    // printed as it is, without an added newline.
    if (client.control(c, 30000, &message) != Client::Result::Ok) return fail(message);
    std::cout << message;
    return 0;
}

}  // namespace

// Dispatches on the first word and passes the remaining arguments on; an unknown or missing
// command prints usage.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    std::string cmd = args[0];
    args.erase(args.begin());
    if (cmd == "serve") return serve(args);
    if (cmd == "disc") return disc(args);
    if (cmd == "load") return control(ControlAction::Load, args);
    if (cmd == "eject") return control(ControlAction::Eject, args);
    if (cmd == "fault") return control(ControlAction::Fault, args);
    if (cmd == "log") return control(ControlAction::Log, args);
    return usage();
}
