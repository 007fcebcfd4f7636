// What the library says about each of its error codes: the constant's name
// and the sentence for the user, kept side by side so a new code gets both.
#ifndef PONDRIX_SESSION_API_ERROR_TEXTS_H
#define PONDRIX_SESSION_API_ERROR_TEXTS_H

namespace pondrix {

struct ErrorTexts {
  int code;
  const char* name;
  const char* sentence;
};

// The texts of code; for a code the library does not know, name "unknown"
// and a sentence that says so.
const ErrorTexts& errorTexts(int code);

}  // namespace pondrix

#endif
