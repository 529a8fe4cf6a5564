// The settings record's fields in file order, for the writer and the reader alike.
#pragma once
#include "vardo/app/settings.h"

namespace vardo::app::detail {

// `v` has i16(x), i32(x) and str(x); S is Settings or const Settings.
template <class S, class V>
void visitSettingsFields(S& s, V& v) {
    // Each rectangle is four i32 values in left, top, width, height order.
    auto rect = [&](auto& r) {
        v.i32(r.left);
        v.i32(r.top);
        v.i32(r.width);
        v.i32(r.height);
    };
    // No count is written. Each entry is one string, so the reader fills exactly as many entries
    // as its list already holds, and both sides need lists of the same size.
    auto list = [&](auto& l) {
        for (auto& text : l) v.str(text);
    };
    // The mark comes first and settingsEndMark last; decodeSettings refuses a file unless both
    // equal kSettingsMark.
    v.i32(s.settingsMark);
    list(s.recentJobs);
    list(s.imageFiles);
    list(s.extractFolders);
    list(s.labelFiles);
    v.str(s.defaultServerFolder);
    v.str(s.tempFolder);
    // The method chosen sets the stored width. Changing i16 to i32, or reordering any line, moves
    // every later field and breaks reading of existing files.
    v.i16(s.showStarter);
    v.i16(s.rememberLastSettings);
    v.i32(s.newJobSpeed);
    v.i32(s.newJobAction);
    v.i32(s.newJobVerify);
    v.i32(s.newJobDrives);
    v.str(s.lastRecorderLabel);
    v.str(s.lastReaderLabel);
    v.i16(s.maximizeFirstJob);
    v.i32(s.newJobSessionLink);
    v.i32(s.explorerAutoRefresh);
    // Reserved fields still take their bytes, which keeps later fields in their places.
    v.i32(s.reserved1);
    v.i16(s.showTips);
    v.i16(s.fullErrorReport);
    v.i16(s.countOnlyGood);
    v.i32(s.addMode);
    v.i32(s.blankSizeMode);
    v.i32(s.overburnSectors);
    v.i32(s.blankSectors);
    v.i32(s.capacityMarkCD);
    v.i32(s.capacityMarkDDCD);
    v.i32(s.capacityMarkDVD);
    v.i32(s.driveMix);
    v.i32(s.readErrorMode);
    v.i32(s.trayCloseSeconds);
    v.i32(s.roundEndTrays);
    v.i32(s.roundEndPause);
    v.str(s.printerSettings);
    v.i32(s.labelFrameMode);
    v.i16(s.printOnlyRobot);
    v.i16(s.checkReadable);
    v.i16(s.stopOnUnreadable);
    v.i16(s.checkDvdVideo);
    v.i32(s.burnProofMode);
    v.i32(s.testReadSpeed);
    v.i32(s.playSounds);
    v.i32(s.autorunShield);
    v.i32(s.extractType);
    v.i32(s.bufferUnits);
    v.i16(s.showToolbar);
    v.i16(s.showRobotToolbar);
    v.i16(s.showStatusBar);
    v.i16(s.showJobList);
    v.i16(s.reserved2);
    v.i16(s.largeIcons);
    v.i32(s.drivePaneWidth);
    v.i32(s.jobListHeight);
    v.i16(s.showConfirmation);
    v.i16(s.showResult);
    v.i32(s.toolbarStyle);
    v.i16(s.gridLines);
    v.i16(s.showLogo);
    v.i16(s.sizesInSectors);
    v.i16(s.showUpcIsrc);
    v.i16(s.copyUpcIsrc);
    v.i16(s.showPregaps);
    v.i16(s.copyPregaps);
    v.i16(s.driveOrderReversed);
    // Stored in 16 bits; the largest allowed value, 10000, fits.
    v.i16(s.logMaxEntries);
    v.i16(s.explorerPaneVisible);
    v.i32(s.explorerPaneSize);
    v.i32(s.explorerPaneAlign);
    v.i32(s.explorerSplit);
    v.i32(s.mainMaximized);
    rect(s.mainWindow);
    rect(s.logWindow);
    rect(s.starterWindow);
    v.str(s.robotState);
    list(s.workspaces);
    v.str(s.driveSummary);
    v.i32(s.startCount);
    v.str(s.labelEditorLayout);
    v.i32(s.labelEditorColour);
    // encodeSettings hashes a plain password before this visit, so the file holds its hashed form.
    v.str(s.restrictionPassword);
    v.i16(s.restrictCopy);
    v.i16(s.restrictExtract);
    v.i16(s.restrictCompilation);
    v.str(s.allowedOsj);
    v.i32(s.settingsEndMark);
}

}  // namespace vardo::app::detail
