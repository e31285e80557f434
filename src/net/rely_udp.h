// Reliable datagrams: a UDP socket switched to reliable mode sends its framed datagrams with a
// header {CRC-32 of the rest, type, sequence number}, keeps each until the receiver acknowledges it
// and resends it every 3 seconds until then; received datagrams are checked, stripped of the header,
// recorded per sender so duplicates are dropped, and acknowledged in batches once a second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kRelyHeaderSize = 12;
constexpr uint32_t kRelyPlain = 0;
constexpr uint32_t kRelyData = 1;
constexpr uint32_t kRelyAck = 2;
constexpr int32_t kRelyRingSize = 255;
constexpr double kRelyAckInterval = 1.0;
constexpr double kRelyResendInterval = 3.0;

// Sends size bytes of a buffer reliably from a socket slot; the payload size, or a negative code
// (-4 when no more than the header went out; -1 when the destination has too many packets pending).
int32_t RelyUDP_Send(int32_t socket, const char* address, int32_t port, const uint8_t* bytes, int32_t size);
// Checks and strips a received datagram: the payload's offset within the bytes, or -1 when nothing
// is to be delivered (corrupt, duplicate, acknowledgement, malformed).
int32_t RelyUDP_Unwrap(int32_t socket, const uint8_t* bytes, size_t count, const char* address, int32_t port);
// Records a received number; false for a duplicate.
bool RelyUDP_NoteReceived(int32_t socket, const char* address, int32_t port, uint32_t number);
// The frame's timers: acknowledgements due after more than 1 s, resends after more than 3 s.
void RelyUDP_Tick();
// Forgets the peers and pending datagrams of a socket (when it is freed).
void RelyUDP_ForgetSocket(int32_t socket);
// Forgets everything and restarts the sequence numbers at 1.
void RelyUDP_Reset();

// For tests and statistics.
int32_t RelyUDP_PendingCount();
int32_t RelyUDP_PeerCount();
uint32_t RelyUDP_NextSequence();
