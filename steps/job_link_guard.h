#pragma once

#include <utility>

#include "session/session.h"

namespace qnv {

// The step's job link: released (with its pause) however the step leaves.
class JobLinkGuard {
 public:
  explicit JobLinkGuard(Session& session) : session_(session) {}
  ~JobLinkGuard() {
    if (session_.jobLink) LinkRelease(std::move(session_.jobLink));
  }
  JobLinkGuard(const JobLinkGuard&) = delete;
  JobLinkGuard& operator=(const JobLinkGuard&) = delete;

 private:
  Session& session_;
};

}  // namespace qnv
