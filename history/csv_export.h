#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "history/sample_store.h"

namespace tavro {

// Writes a module's history as CSV (UTF-8, CR LF line ends), the header first:
//   time,session,tmp1_c,tmp2_c,tmp3_c,adc_v,relay1,...,sms_sent
// then one row per moment: the module sends its status replies together about once a second,
// so the replies of one round (each reading at most once, all within a second of the first)
// share a row, stamped with the first one's arrival in ISO 8601 local time with the offset and
// milliseconds (2024-03-07T14:03:07.125+01:00), with the number of its session. A cell is
// empty where the row holds no value: a reading that was not in that round, or a temperature
// without a sensor. Numbers use a point whatever the locale. The module's serial number goes in
// the file's name (CsvFileName), so that the file holds nothing but the table.
void WriteCsv(std::ostream& out, const SampleStore& store);

// A name for the export of the history of module `serial` (its windows-1251 bytes), on the
// local date of `time_ms`: "history-CL40-100482-2026-12-16.csv". Characters a file name cannot
// hold on Windows or Linux become '_'; "history-2026-12-16.csv" without a serial number.
std::string CsvFileName(const std::string& serial, int64_t time_ms);

// ISO 8601 in the machine's local time zone, with milliseconds and the offset from UTC.
std::string FormatIsoTime(int64_t time_ms);

}  // namespace tavro
