#pragma once

// Runs part of a test as the unprivileged user "nobody": CI runs as root,
// and root reads, lists and writes whatever the mode bits say. The effective
// ids change for every thread of the process and change back at the end.

#include <pwd.h>
#include <unistd.h>

namespace zorv::testing {

class AsNobody {
 public:
  AsNobody() {
    uid_t uid;
    gid_t gid;
    if (!find(uid, gid)) return;
    if (::geteuid() != 0) {
      active_ = true;  // already unprivileged
      return;
    }
    if (::setegid(gid) != 0) return;
    if (::seteuid(uid) != 0) {
      // Half a switch would leave the rest of the test program in nobody's group.
      (void)::setegid(old_gid_);
      return;
    }
    active_ = switched_ = true;
  }
  ~AsNobody() {
    if (switched_) {
      (void)::seteuid(old_uid_);
      (void)::setegid(old_gid_);
    }
  }
  AsNobody(const AsNobody&) = delete;
  AsNobody& operator=(const AsNobody&) = delete;

  // False when there is no such user to switch to.
  bool active() const { return active_; }

  // Who owns what the test makes for that user.
  static bool find(uid_t& uid, gid_t& gid) {
    if (::geteuid() != 0) {
      uid = ::geteuid();
      gid = ::getegid();
      return true;
    }
    const passwd* pw = ::getpwnam("nobody");
    if (pw == nullptr) return false;
    uid = pw->pw_uid;
    gid = pw->pw_gid;
    return true;
  }

 private:
  const uid_t old_uid_ = ::geteuid();
  const gid_t old_gid_ = ::getegid();
  bool active_ = false;
  bool switched_ = false;
};

}  // namespace zorv::testing
