// The running program: the state that lives for the whole run (settings, log, job tables,
// engine, drive list, robot, the single-instance socket) and the start and the shutdown
// carried out on it. The windows come in only through ProgramWindows, so that the whole
// sequence runs headless in tests.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vardo/app/drive_manager.h"
#include "vardo/app/job_host.h"
#include "vardo/app/job_model.h"
#include "vardo/app/product_config.h"
#include "vardo/app/startup.h"
#include "vardo/app/tape_archive.h"

namespace vardo::app {

class EventLog;
class InstanceServer;
class JobTable;
class Prompter;
class RobotController;
struct Settings;

// One document type the program opens (".qoj" jobs, ".qof" labels).
struct DocumentType {
    std::string extension, typeName, description, openCommand, icon;
    bool operator==(const DocumentType&) const = default;
};
std::vector<DocumentType> documentTypes(const ProductConfiguration& config, const std::filesystem::path& programFile);

// The status bar panels that start-up fills: the transport and the two notification states.
struct StatusPanels {
    std::string transport;     // two blanks and the transport's name
    std::string autoInsert;    // "自動挿入通知 ON" / "OFF"
    std::string autorunShield; // two blanks and "オートランシールド ON" / "OFF"
    bool operator==(const StatusPanels&) const = default;
};
StatusPanels statusPanels(int32_t transport, bool autoInsertOn, int32_t autorunShieldOption);

// What only the windows can do.
class ProgramWindows {
public:
    virtual ~ProgramWindows() = default;
    virtual void showSplash(std::string_view text) = 0;
    virtual void closeSplash() = 0;
    // Waits while the windows keep working.
    virtual void pause(int ms) = 0;
    virtual void registerDocumentType(const DocumentType& type) = 0;
    virtual void showRobotControls(bool connected) = 0;
    virtual void fillDrivePane(const DriveList& drives, bool largeIcons, bool reversed) = 0;
    virtual void clearDrivePane() = 0;
    // The status bar's busy text; empty clears it.
    virtual void showBusyText(std::string_view text) = 0;
    // Closes the main window, which ends the program through its query-close and close.
    virtual void closeMainWindow() = 0;
    virtual bool autoInsertNotification() = 0;
    virtual void fillStatusBar(const StatusPanels& panels) = 0;
    virtual void showMainWindow() = 0;
    // A job now in `slot` of the tables gets its window.
    virtual void showJob(int slot) = 0;
    // Command-line actions that belong to windows of their own (VideoCD job, label editor).
    virtual void act(const CommandLineAction& action) = 0;
    virtual void showTips() = 0;
    virtual void showStarter() = 0;
    // Shutdown.
    virtual bool busy() = 0;
    virtual void beep(int hz, int ms) = 0;
    virtual void closeJobWindow(int slot) = 0;
    virtual void storeWindowState(Settings& settings) = 0;
    virtual void storePaneLayout(Settings& settings) = 0;
    // A drive's statusText changed (the job runner writes it): the drive pane shows it.
    virtual void showDriveStatus(int /*drive*/) {}
};

// Where the program keeps its files and finds its libraries.
struct ProgramPaths {
    std::filesystem::path programFile;    // for the document types' open command
    std::filesystem::path programFolder;  // libQo.so and its companions, the robot library
    std::filesystem::path settingsFile;
    std::filesystem::path logFile;
    std::filesystem::path instanceSocket;  // empty: no single-instance socket could be had
};
// The program's own file and folder, the user's settings and log, the private socket.
ProgramPaths defaultProgramPaths();

class Program {
public:
    Program(const ProductConfiguration& config, ProgramPaths paths, ProgramWindows& windows, Prompter& prompter);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // StartProgram, after the check of the installed libraries.
    StartOutcome start(std::string_view commandLine, const StartOptions& options);
    // Query-close of the main window (false refuses), then its close.
    bool queryClose();
    void close();
    // The command line a second start handed over: a job file, "/W n", "/V", a label file or a global image,
    // carried out as the program's own command line is.
    void openHandedCommandLine(std::string_view commandLine);
    void carryOut(const CommandLineAction& action);
    // Opens a job file into a free slot, or tells why it cannot; the slot or 0.
    int openJobFile(const std::filesystem::path& path);
    // A new job of `kind` with its drives and options chosen by the settings; the slot or 0.
    // `prepare` fills in what the caller brings before the window shows the job.
    int newJob(JobKind kind);
    int newJob(JobKind kind, const std::function<void(JobRecord&)>& prepare);
    // A global image opened from outside: a new image job that writes it.
    int newImageJob(const std::filesystem::path& image);
    // Save (onto the job's own file) and Save As; false (told) when the file was not written.
    bool saveJob(int slot, int32_t windowState);
    bool saveJobAs(int slot, const std::filesystem::path& path, int32_t windowState);
    // Opens the jobs of workspace n (1-8) kept in the settings; how many opened.
    int loadWorkspace(int n);
    // The job's window closed: its engine context, temporary files and slot are given back.
    void releaseJob(int slot);
    // How the windows save a job (Save As for one never saved), for the close-all of the
    // shutdown and the rescan; without it a job is saved onto its own file.
    void setJobSaver(std::function<bool(int slot)> save);
    // Closes every job whose operator lets it go (a changed job is offered for saving).
    void closeAllJobs();
    // Tools, rescan of the bus: the engine brought up again and the drive pane refilled.
    RescanOutcome rescan();
    // Tools, DLT tape: the first tape drive of the engine, and a track image written to it
    // as a DDP image set on a context of its own.
    std::optional<TapeDrive> tapeDrive();
    TapeResult saveImageToTape(const std::string& image, const TapeObserver& observer);
    // While the bus is rescanned the engine is down: exit and hand-overs wait for it.
    bool busy() const;

    // Valid while the program runs as the first instance.
    InstanceServer* instanceServer();
    const Settings& settings() const;
    Settings& settings();
    const DriveList& drives() const;
    DriveList& drives();
    // The drive records the runner writes its usage and status texts into.
    std::vector<DriveRecord>& driveRecords();
    // The engine and the program state a job runner works on; the engine must be up.
    RunnerParts runnerParts();
    // How the runner prints labels on the robot's printer (kept for every later runnerParts()).
    void setLabelPrinting(std::function<bool(const std::string& labelFile, int32_t creation, int32_t round)> print,
                          std::function<void(int32_t slot, std::string_view status)> status);
    const EventLog& log() const;
    EventLog& log();
    // The engine and its main context for drive commands outside jobs; null while it is down.
    DriveEngine* engine();
    int32_t mainContext() const;
    // The engine's bindings, for the tool windows' own contexts; null while it is down.
    const QoBindings* qoBindings() const;
    // Where the program's questions and messages go, for the windows that ask their own.
    Prompter& prompter();
    RobotController& robot();
    JobTable& jobs();
    int32_t transport() const;
    bool robotConnected() const;

private:
    struct State;
    class StartSteps;
    class CloseSteps;
    std::unique_ptr<State> s_;
};

}  // namespace vardo::app
