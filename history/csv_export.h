#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "history/sample_store.h"

namespace tavro {

// Writes a module's history as CSV (UTF-8, CR LF line ends):
//   # serial number: CL40-100482
//   time,session,tmp1_c,tmp2_c,tmp3_c,adc_v,relay1,...,sms_sent
// then one row per sample in order of arrival: its time in ISO 8601 local time with the offset
// and milliseconds (2024-03-07T14:03:07.125+01:00), the number of its session, and the values of
// the series its reply carries; the other series' cells stay empty. Numbers use a point whatever
// the locale; a temperature the module reported as unavailable is "n/a". `serial` holds the
// module's bytes (windows-1251).
void WriteCsv(std::ostream& out, const std::string& serial, const SampleStore& store);

// ISO 8601 in the machine's local time zone, with milliseconds and the offset from UTC.
std::string FormatIsoTime(int64_t time_ms);

}  // namespace tavro
