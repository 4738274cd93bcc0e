// What every extension module shares, one header per concern.
#pragma once

#include "errors.h"      // core errors to Python exceptions and back
#include "gil_policy.h"  // when a call lets go of the GIL
#include "interpreter.h" // module start-up, once-per-interpreter state
#include "logging.h"     // core log records to Python's logging
#include "values.h"      // arguments and results
