#pragma once

#include <utility>

#include "items/job_context.h"

namespace qnv {

// The step's job link: released (with its pause) however the step leaves.
class JobLinkGuard {
 public:
  explicit JobLinkGuard(JobContext& ctx) : ctx_(ctx) {}
  ~JobLinkGuard() {
    if (ctx_.jobLink) LinkRelease(std::move(ctx_.jobLink));
  }
  JobLinkGuard(const JobLinkGuard&) = delete;
  JobLinkGuard& operator=(const JobLinkGuard&) = delete;

 private:
  JobContext& ctx_;
};

}  // namespace qnv
