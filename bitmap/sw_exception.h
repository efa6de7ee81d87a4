#pragma once
// The exception class of the image library: its message is one of the texts of sw_messages.h.

#include <stdexcept>
#include <string>

namespace sw {

class ESWException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace sw
