// The road of event buffers to the tape server: the transfer library in the
// program, a recording stand-in in tests.
#pragma once

namespace torva::dsp {

class TransferLink {
 public:
  virtual ~TransferLink() = default;
  virtual int init(const char* server) = 0;
  virtual int reset() = 0;
  // 0 when the buffer was sent.
  virtual int send(const void* buffer, int stream, int bytes) = 0;
};

}  // namespace torva::dsp
