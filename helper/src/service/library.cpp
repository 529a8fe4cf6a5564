// Anchor of libQoHelper: the service and server classes come from qohelper_core.
#include "qohelper.h"
