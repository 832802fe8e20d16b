// The seven count data types and the conversion between them, with the
// overflow report that clients receive as a status word.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int SAS_TYPE_U8 = 0;
inline constexpr int SAS_TYPE_S8 = 1;
inline constexpr int SAS_TYPE_U16 = 2;
inline constexpr int SAS_TYPE_S16 = 3;
inline constexpr int SAS_TYPE_U32 = 4;
inline constexpr int SAS_TYPE_S32 = 5;
inline constexpr int SAS_TYPE_FLOAT = 6;
inline constexpr int SAS_TYPES = 7;

// Bit 0x100 of a data type given with counts to be written: the elements are
// already in the server's byte order.
inline constexpr uint32_t SAS_HOST_ORDER = 0x100;

// Every element that does not fit its destination ORs this into the status.
inline constexpr uint32_t SAS_STATUS_OVERFLOW = 0xFFFFFFFE;

// The C++ element of each type.
template <int T> struct sasElement;
template <> struct sasElement<SAS_TYPE_U8> { using type = uint8_t; };
template <> struct sasElement<SAS_TYPE_S8> { using type = int8_t; };
template <> struct sasElement<SAS_TYPE_U16> { using type = uint16_t; };
template <> struct sasElement<SAS_TYPE_S16> { using type = int16_t; };
template <> struct sasElement<SAS_TYPE_U32> { using type = uint32_t; };
template <> struct sasElement<SAS_TYPE_S32> { using type = int32_t; };
template <> struct sasElement<SAS_TYPE_FLOAT> { using type = float; };

inline bool sasValidType(int64_t type) { return type >= 0 && type < SAS_TYPES; }
// 1, 1, 2, 2, 4, 4, 4 for types 0-6; callers check the type first.
std::size_t sasElementSize(int type);
// The size a count length is reckoned with: 4 bytes for any type but 0-3.
std::size_t sasCountElementSize(int32_t type);

enum class sasDirection { read, write };

// Converts count elements from source (type s) to destination (type d) and
// flags those whose value does not fit the destination: a widening or a
// conversion to float never flags; a float fits when its integer part does.
// An integer that does not fit keeps its low bytes; a float is held to the
// destination's range (not a number gives 0). A read ORs 1 into the status
// afterwards; a write sets bit 0 only when an element was flagged. Without
// copy, a source already in the wanted bytes (same type, or the same size
// with the other signedness) is returned as it is; otherwise the
// destination is returned.
const void* sasConvertCounts(const void* source, void* destination, std::size_t count, int s,
                             int d, uint32_t& status, bool copy, sasDirection direction);

// Reverses the bytes of each 2- or 4-byte element in place.
void sasSwapElements(void* data, std::size_t count, std::size_t elementSize);
