#pragma once

#include "link/serial_link.h"
#include "session/operator_view.h"

namespace qnv {

// After a step's own text for a port that did not open: what the operator
// can do about it, when the failed open had something to say.
inline void ShowPortOpenHint(OperatorView& view) {
  const std::string hint = LastPortOpenHint();
  if (!hint.empty()) view.ShowPortOpenHint(hint);
}

}  // namespace qnv
