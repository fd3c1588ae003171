// The blocking queues between the player's threads: demuxed packets from the
// read thread to a decoder.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "media/common/Threads.h"
#include "media/loader/FFmpegLibs.h"

// FIFO of packets owned by the queue. The flush marker travels through it
// like a packet but is recognised by its data pointer and never copied; its
// pts travels with it (the time an exact seek shows, or none).
class TPacketQueue {
 public:
  // What one queued packet costs on top of its payload, for the size limits.
  static constexpr int NodeOverhead = 72;

  TPacketQueue() = default;
  ~TPacketQueue();
  TPacketQueue(const TPacketQueue&) = delete;
  TPacketQueue& operator=(const TPacketQueue&) = delete;

  // The marker's data pointer; a packet whose data equals it is the marker.
  static const uint8_t* FlushData();
  static bool IsFlushMarker(const AVPacket* packet) { return packet->data == FlushData(); }
  // Makes packet the marker (no buffer, no payload).
  static void MakeFlushMarker(AVPacket* packet);

  // Empties the queue, clears the abort flag and puts the flush marker.
  void Init();
  // Frees every queued packet.
  void Flush();
  // Flush; the queue may be initialised again afterwards.
  void End();
  // Appends a reference to packet (the caller keeps its own). -1 when the
  // copy cannot be made or the queue was aborted.
  int Put(const AVPacket* packet);
  // Wakes every waiter; Get returns -1 from now on until Init.
  void Abort();
  bool Aborted() const;
  // -1 aborted, 1 packet moved into packet (which must be blank), 0 empty
  // (without block, or when timeout passed). A blocking get waits until a
  // packet arrives or the queue is aborted; a negative timeout means no limit.
  int Get(AVPacket* packet, bool block,
          std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));

  // Waits until the queue holds a packet or is aborted, at most timeout;
  // true when it holds one.
  bool WaitForPacket(std::chrono::milliseconds timeout);
  // Sets signal each time a packet is taken: the reader, waiting for room,
  // goes on at once. Nothing by default.
  void SetTakenSignal(TSignal* signal);

  int Count() const;
  // Payload bytes plus NodeOverhead per packet.
  int64_t Size() const;

 private:
  struct Node {
    AVPacket* packet;  // nullptr for the flush marker
    int64_t markerPts = AV_NOPTS_VALUE;
  };
  mutable std::mutex lock_;
  std::condition_variable changed_;
  // -- guarded by lock_:
  std::deque<Node> nodes_;
  int64_t size_ = 0;
  bool abortRequest_ = false;
  TSignal* taken_ = nullptr;
};
