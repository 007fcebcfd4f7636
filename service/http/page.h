// The built-in page at /: one HTML document with its script and style in
// it, so a till without a network still gets everything from the service.
#pragma once

#include <string>

namespace pondrix::serve {

const std::string& pageHtml();

}  // namespace pondrix::serve
