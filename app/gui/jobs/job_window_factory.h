// The window of each job kind: its editor where one exists, else the common frame alone.
#pragma once

namespace vardo::app {
class Program;
}

namespace vardo::gui {

class JobWindow;

JobWindow* makeJobWindow(int slot, app::Program& program);

}  // namespace vardo::gui
