#pragma once

// The texts of the reminder display, shown exactly as they stand.
namespace ReminderTexts {

inline constexpr const char* Title = "QoReminder !";
// Only for a repeating reminder whose next day lies beyond the calendar.
inline constexpr const char* CannotReconduct = "-Err : can not reconduct QoReminder event";

} // namespace ReminderTexts
