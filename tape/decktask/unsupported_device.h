// The device of a drive whose type this build cannot drive: every request
// fails with "not supported", so the drive rests in the request's failure state.
#pragma once

#include "dvx_device.h"

namespace tape {

// Lets a caller treat a drive that cannot be driven like any other dvx_device: the operations keep
// no state, ignore their arguments, and answer at once with a constant status where they have one
// to give.
class unsupported_device : public dvx_device {
 public:
  dvx_status dvx_load() override { return DVX_UNSUPPORTED; }
  dvx_status dvx_allocate() override { return DVX_UNSUPPORTED; }
  dvx_status dvx_deallocate() override { return DVX_UNSUPPORTED; }
  dvx_status dvx_mount(const char*) override { return DVX_UNSUPPORTED; }
  dvx_status dvx_identify() override { return DVX_UNSUPPORTED; }
  dvx_status dvx_unload() override { return DVX_UNSUPPORTED; }
  dvx_status dvx_write(const void*, std::int32_t) override { return DVX_UNSUPPORTED; }
  // The buffer is left untouched, so its contents mean nothing after this answer.
  dvx_status dvx_read(void*, std::int32_t) override { return DVX_UNSUPPORTED; }
  dvx_status dvx_rewind() override { return DVX_UNSUPPORTED; }
  dvx_status dvx_openfile(std::int16_t, std::int16_t, std::int32_t, std::int32_t,
                          const char*) override {
    return DVX_UNSUPPORTED;
  }
  // Closing fails like the rest, although nothing can be open: cleanup code must not take the
  // status as a sign of something still held.
  dvx_status dvx_closefile() override { return DVX_UNSUPPORTED; }
  dvx_status dvx_close() override { return DVX_UNSUPPORTED; }
  dvx_status dvx_init(const char*, std::int16_t, std::int16_t, const char*) override {
    return DVX_UNSUPPORTED;
  }
  dvx_status dvx_skipfile(std::int16_t, std::int16_t) override { return DVX_UNSUPPORTED; }
  dvx_status dvx_writeFM(std::int32_t) override { return DVX_UNSUPPORTED; }
  dvx_status dvx_skipblock(std::int16_t, std::int16_t) override { return DVX_UNSUPPORTED; }
  // Without a status to return, this request passes silently.
  void dvx_update_statistics() override {}
};

}  // namespace tape
