// Our VISA layer: the register-access subset of the VXI I/O library that the
// VXI access library calls. By default it is served by a simulated crate
// described by the file named in TORVA_CRATE; when TORVA_VISA_LIBRARY names a
// real VISA shared library, these calls are forwarded to that library's
// functions of the same names instead.
//
// Every failure is a negative status; 0 is success and a positive status a
// success with a warning.
#pragma once

#include <cstdint>

#include "torva/export.h"

using VisaStatus = std::int32_t;
using VisaSession = std::uint32_t;
using VisaAccessMode = std::uint32_t;
using VisaSpace = std::uint16_t;
// Pointer-sized, as the real library's bus offsets and sizes are.
using VisaBusAddress = std::uintptr_t;
using VisaBusSize = std::uintptr_t;

// Address spaces of the register-access calls.
inline constexpr VisaSpace kVisaA16 = 1;
inline constexpr VisaSpace kVisaA24 = 2;
inline constexpr VisaSpace kVisaA32 = 3;

// Statuses the simulated crate gives; a real library has its own, with the
// bus error the same.
inline constexpr VisaStatus kVisaSuccess = 0;
inline constexpr VisaStatus kVisaWarning = 0x3FFF0084;  // injected warning
inline constexpr VisaStatus kVisaErrorBus = static_cast<VisaStatus>(0xBFFF0038);
inline constexpr VisaStatus kVisaErrorTimeout = static_cast<VisaStatus>(0xBFFF0015);
inline constexpr VisaStatus kVisaErrorNoResource = static_cast<VisaStatus>(0xBFFF0011);
inline constexpr VisaStatus kVisaErrorSession = static_cast<VisaStatus>(0xBFFF000E);
inline constexpr VisaStatus kVisaErrorSpace = static_cast<VisaStatus>(0xBFFF003F);
inline constexpr VisaStatus kVisaErrorIo = static_cast<VisaStatus>(0xBFFF003E);
inline constexpr VisaStatus kVisaErrorCrateFile = static_cast<VisaStatus>(0xBFFF00F0);
inline constexpr VisaStatus kVisaErrorLibrary = static_cast<VisaStatus>(0xBFFF00F1);

// viStatusDesc writes at most this many bytes, the NUL included.
inline constexpr int kVisaDescriptionSize = 256;

TORVA_API VisaStatus viOpenDefaultRM(VisaSession* session);
// resource is "<name>::memacc"; mode and timeout are not used by the simulator.
TORVA_API VisaStatus viOpen(VisaSession rm, const char* resource, VisaAccessMode mode,
                            std::uint32_t timeout, VisaSession* session);
TORVA_API VisaStatus viStatusDesc(VisaSession session, VisaStatus status, char* description);

TORVA_API VisaStatus viIn8(VisaSession s, VisaSpace space, VisaBusAddress offset, std::uint8_t* value);
TORVA_API VisaStatus viIn16(VisaSession s, VisaSpace space, VisaBusAddress offset, std::uint16_t* value);
TORVA_API VisaStatus viIn32(VisaSession s, VisaSpace space, VisaBusAddress offset, std::uint32_t* value);
TORVA_API VisaStatus viOut8(VisaSession s, VisaSpace space, VisaBusAddress offset, std::uint8_t value);
TORVA_API VisaStatus viOut16(VisaSession s, VisaSpace space, VisaBusAddress offset, std::uint16_t value);
TORVA_API VisaStatus viOut32(VisaSession s, VisaSpace space, VisaBusAddress offset, std::uint32_t value);

// Block moves of count items, the bus address advancing by one item each.
TORVA_API VisaStatus viMoveIn8(VisaSession s, VisaSpace space, VisaBusAddress offset, VisaBusSize count,
                               std::uint8_t* buffer);
TORVA_API VisaStatus viMoveIn16(VisaSession s, VisaSpace space, VisaBusAddress offset, VisaBusSize count,
                                std::uint16_t* buffer);
TORVA_API VisaStatus viMoveIn32(VisaSession s, VisaSpace space, VisaBusAddress offset, VisaBusSize count,
                                std::uint32_t* buffer);
TORVA_API VisaStatus viMoveOut8(VisaSession s, VisaSpace space, VisaBusAddress offset, VisaBusSize count,
                                const std::uint8_t* buffer);
TORVA_API VisaStatus viMoveOut16(VisaSession s, VisaSpace space, VisaBusAddress offset, VisaBusSize count,
                                 const std::uint16_t* buffer);
TORVA_API VisaStatus viMoveOut32(VisaSession s, VisaSpace space, VisaBusAddress offset, VisaBusSize count,
                                 const std::uint32_t* buffer);
