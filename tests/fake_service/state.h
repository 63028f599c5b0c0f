#pragma once

// What the fake service remembers. Hold `mutex` while touching anything.

#include <map>
#include <mutex>
#include <string>

#include "fake_service/state_account.h"
#include "fake_service/state_auth.h"
#include "fake_service/state_cloud.h"
#include "fake_service/state_devices.h"
#include "fake_service/state_mail.h"
#include "fake_service/state_shield.h"
#include "fake_service/state_wallet.h"

namespace zorv::fake {

struct FakeState {
  std::recursive_mutex mutex;
  AuthState auth;
  AccountState account;
  WalletState wallet;
  DeviceState devices;
  CloudState cloud;
  std::map<std::string, std::string> probes;  // name -> the last body posted under it
  ShieldState shield;
  MailState mail;
};

}  // namespace zorv::fake
