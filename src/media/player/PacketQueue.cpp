/*
 * Passes packets from the read thread to a decoder thread through a mutex-guarded deque of owned
 * packet references, with flush markers mixed in. Size counts queued bytes plus a fixed overhead
 * per entry. Init clears the abort flag and queues one flush marker; Abort wakes every waiter and
 * makes Put and Get fail until the next Init.
 */
#include "media/player/PacketQueue.h"

#include "media/common/MainThread.h"

namespace {
const uint8_t kFlushText[] = "FLUSH";
}

TPacketQueue::~TPacketQueue() { Flush(); }

const uint8_t* TPacketQueue::FlushData() { return kFlushText; }

void TPacketQueue::MakeFlushMarker(AVPacket* packet) {
  lavc.av_packet_unref(packet);
  packet->data = const_cast<uint8_t*>(kFlushText);
  packet->size = 0;
}

void TPacketQueue::Init() {
  {
    std::lock_guard<std::mutex> g(lock_);
    abortRequest_ = false;
  }
  Flush();
  std::lock_guard<std::mutex> g(lock_);
  // The decoder's first Get after Init yields a flush marker before any packet.
  nodes_.push_back({nullptr});
  size_ += NodeOverhead;
}

void TPacketQueue::Flush() {
  std::deque<Node> old;
  {
    std::lock_guard<std::mutex> g(lock_);
    // Nodes are swapped out under the lock and freed after it, so waiting callers are not held
    // during the freeing.
    old.swap(nodes_);
    size_ = 0;
  }
  for (Node& n : old)
    if (n.packet) lavc.av_packet_free(&n.packet);
}

void TPacketQueue::End() { Flush(); }

int TPacketQueue::Put(const AVPacket* packet) {
  AVPacket* copy = nullptr;
  if (!IsFlushMarker(packet)) {
    copy = lavc.av_packet_alloc();
    if (!copy) return -1;
    if (lavc.av_packet_ref(copy, packet) < 0) {
      lavc.av_packet_free(&copy);
      return -1;
    }
  }
  {
    std::lock_guard<std::mutex> g(lock_);
    if (abortRequest_) {
      if (copy) lavc.av_packet_free(&copy);
      return -1;
    }
    // Markers are stored without a packet; only their pts is kept, and Get rebuilds the marker
    // from it.
    nodes_.push_back({copy, copy ? AV_NOPTS_VALUE : packet->pts});
    size_ += (copy ? copy->size : 0) + NodeOverhead;
  }
  changed_.notify_all();
  return 0;
}

void TPacketQueue::Abort() {
  {
    std::lock_guard<std::mutex> g(lock_);
    abortRequest_ = true;
  }
  changed_.notify_all();
}

bool TPacketQueue::Aborted() const {
  std::lock_guard<std::mutex> g(lock_);
  return abortRequest_;
}

int TPacketQueue::Get(AVPacket* packet, bool block, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> g(lock_);
  auto ready = [&] { return abortRequest_ || !nodes_.empty(); };
  if (block) {
    if (timeout.count() < 0)
      changed_.wait(g, ready);
    else
      changed_.wait_for(g, timeout, ready);
  }
  // Abort wins over queued packets: -1 even when nodes remain; 0 means nothing arrived in time; 1
  // means a packet or marker was written.
  if (abortRequest_) return -1;
  if (nodes_.empty()) return 0;
  Node n = nodes_.front();
  nodes_.pop_front();
  size_ -= (n.packet ? n.packet->size : 0) + NodeOverhead;
  TSignal* taken = taken_;
  g.unlock();
  if (taken) taken->Set();
  if (n.packet) {
    lavc.av_packet_move_ref(packet, n.packet);
    lavc.av_packet_free(&n.packet);
  } else {
    MakeFlushMarker(packet);
    packet->pts = n.markerPts;
  }
  return 1;
}

bool TPacketQueue::WaitForPacket(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> g(lock_);
  changed_.wait_for(g, timeout, [&] { return abortRequest_ || !nodes_.empty(); });
  return !abortRequest_ && !nodes_.empty();
}

void TPacketQueue::SetTakenSignal(TSignal* signal) {
  std::lock_guard<std::mutex> g(lock_);
  taken_ = signal;
}

int TPacketQueue::Count() const {
  std::lock_guard<std::mutex> g(lock_);
  return static_cast<int>(nodes_.size());
}

int64_t TPacketQueue::Size() const {
  std::lock_guard<std::mutex> g(lock_);
  return size_;
}
