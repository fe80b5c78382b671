#pragma once
// Runs tests of this test program once more in a process of their own under another locale,
// set as a user's session sets it (LANG and LC_ALL), so that a test can show that what it
// checks does not follow the locale. In such a run the C library takes the locale where the
// machine has it (setlocale), and Qt's default locale is set to it as well; Qt's system
// locale follows the variables whether the machine has the locale or not.

#include <string>
#include <vector>

// The locales a session may have: the bare C and C.UTF-8 of a minimal system, English, Russian,
// and German, which writes numbers with a decimal comma and months with other names.
const std::vector<std::string>& SessionLocales();

// Runs the tests that `filter` (a gtest filter) selects under `locale`: "" when every one
// passed, else the run's output, or why it could not run.
std::string FailuresUnderLocale(const std::string& locale, const std::string& filter);
