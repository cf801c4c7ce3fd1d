#include "display/display_state.h"

DisplayState gDisplay;
