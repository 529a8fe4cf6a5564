// The robot controller library: a simulated disc autoloader with input, output and reject
// bins per robot set, an accumulator and a disc printer. The program binds these functions
// by name from libQoRobo.so in its own folder. Texts are UTF-8 and NUL-terminated; a drive
// is named by its engine drive index. Every function returns a 32-bit signed result.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
#define QOROBO_API extern "C" __attribute__((visibility("default")))
#else
#define QOROBO_API __attribute__((visibility("default")))
#endif

// Output buffer sizes the program provides.
#define QOROBO_DRIVE_LIST_SIZE 1024
#define QOROBO_SETS_SIZE 128
#define QOROBO_NAME_SIZE 256
#define QOROBO_STATE_SIZE 256

// Move codes.
#define QOROBO_LOAD 100
#define QOROBO_LOAD_STREAM 101
#define QOROBO_UNLOAD 200
#define QOROBO_UNLOAD_MANUAL 201
#define QOROBO_REJECT 300
#define QOROBO_REJECT_MANUAL 301
#define QOROBO_TO_PRINTER 400
#define QOROBO_TO_ACCUMULATOR 500
#define QOROBO_PRINTER_TO_OUTPUT 600
#define QOROBO_PRINTER_TO_REJECT 700
#define QOROBO_PRINT_WINDOW_TO_PRINTER 1000
#define QOROBO_MOVE_AND_PRINT 2000

// QoRobo_CheckMoveDisc answers.
#define QOROBO_MOVE_DONE 1
#define QOROBO_MOVE_RUNNING 2
#define QOROBO_MOVE_FAILED 4
// A stream load (101) found the input bin empty: the drive stays empty. A caller that knows
// only 2 and 4 takes it as done and finds no disc in the drive.
#define QOROBO_MOVE_BIN_EMPTY 3

// Connects the robot. recorderList: one line per recorder, "drive,kind,adapter,target,letter,"
// then description, a blank, revision and CR LF. Fills driveList with one
// "drive|slot|name|features" line per managed drive, robotSets with set names separated by
// "|", robotName with the robot's name. Non-zero: connected. The robot is described by the
// INI file named in QO_ROBO_CONFIG, else robot.ini in the user's config folder; without one
// there is no robot and 0 is returned.
QOROBO_API int32_t QoRobo_Init(int32_t engineContext, int32_t mainWindow, const char* applicationTitle,
                               const char* savedState, const char* recorderList, char* driveList,
                               char* robotSets, char* robotName);
// Disconnects; state receives the text to hand to the next QoRobo_Init.
QOROBO_API int32_t QoRobo_End(char* state);
// what: 1 a job begins (1 = the robot takes the drives), 2 it ends, 3 it ends after a stop.
QOROBO_API int32_t QoRobo_JobBeginsOrEnds(const int32_t* drives, int32_t count, int32_t what);
// mode: 2 within a job, 1 a manual command. 1: accepted.
QOROBO_API int32_t QoRobo_PostMoveDisc(int32_t drive, int32_t moveCode, int32_t robotSet, int32_t mode);
QOROBO_API int32_t QoRobo_CheckMoveDisc(int32_t drive);
QOROBO_API int32_t QoRobo_PostMoveAndPrint(int32_t drive, int32_t moveCode, int32_t robotSet,
                                           const char* labelFile, const char* text, int32_t printCount);
// 0: no room to gather discs, the disc goes straight to the printer; else free places.
QOROBO_API int32_t QoRobo_CheckAccumulator(int32_t drive);
// Below 2: the printer has finished.
QOROBO_API int32_t QoRobo_CheckPrinting(int32_t drive);
QOROBO_API int32_t QoRobo_Options(void);
QOROBO_API int32_t QoRobo_Services(int32_t drive);
QOROBO_API int32_t QoRobo_Movements(int32_t drive);
