// Runs the fake wallet service alone, so the app can be tried by hand:
//   zorv-fake-service [PORT]    then start the app with
//   ZORV_WORKER_URL=http://127.0.0.1:PORT
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "fake_service/fake_service.h"

int main(int argc, char** argv) {
  int port = argc > 1 ? std::atoi(argv[1]) : 47801;
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  zorv::fake::FakeService service;
  service.start(port);
  std::cout << "fake wallet service on " << service.url() << std::endl;
  int received = 0;
  sigwait(&signals, &received);
  service.stop();
  return 0;
}
