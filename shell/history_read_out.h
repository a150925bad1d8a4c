#pragma once

#include <QString>
#include <cstdint>

#include "history/sample_store.h"

namespace tavro {

// The line under the History plot: the exact values of the analogue sample nearest to `time_ms`
// with the states, the GSM/GPRS states and, `with_counters`, the counters in force at its time.
// Between two sessions there is nothing to read ("no connection"); with no samples it is empty.
QString ReadOutText(const SampleStore& store, int64_t time_ms, bool with_counters);

}  // namespace tavro
