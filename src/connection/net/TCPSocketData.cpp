// Sending and receiving on a TCPSocket.

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/ErrorNumbers.h"
#include "src/connection/net/SocketHelperWnd.h"
#include "src/connection/net/TCPSocket.h"
#include "src/util/ResultCodes.h"

// Shared check of Send and SendDirect. An earlier write error comes first because nothing may
// follow a hole in the stream. Null data is accepted with length 0, and a negative length is
// stopped here, before the callers cast it to unsigned.
uint32_t TCPSocket::SendRefusal(const void* data, int32_t length) const {
    if (writeError_ != 0) {
        return writeError_;
    }
    if (!socket_) {
        return platform::kErrNotConnected;
    }
    if (length < 0 || (data == nullptr && length > 0)) {
        return platform::kErrBadAddress;
    }
    return 0;
}

int32_t TCPSocket::Send(const void* data, int32_t length, bool urgent, uint32_t* error) {
    uint32_t ignored = 0;
    uint32_t& result = error != nullptr ? *error : ignored;
    if (blockedSends_ >= 1) {
        // A send was already refused and the owner has not yet been told it may send again.
        result = platform::kErrInProgress;
        return -1;
    }
    // With four writes outstanding, a fifth Send gets 10035 and sets blockedSends_ to 1; a sixth
    // gets 10036 from the check above. Both end when OnWriteComplete has seen the last of the
    // four.
    if (outstandingWrites_ >= kMaxOutstandingWrites) {
        result = platform::kErrWouldBlock;
        ++blockedSends_;
        return -1;
    }
    if (const uint32_t refused = SendRefusal(data, length); refused != 0) {
        result = refused;
        return -1;
    }
    auto* buffer = new (std::nothrow) YBasicBuffer(data, static_cast<uint32_t>(length), false);
    if (buffer == nullptr || buffer->GetCapacity() < static_cast<uint32_t>(length)) {
        if (buffer != nullptr) {
            buffer->Release();
        }
        result = KMQ_E_OUTOFMEMORY;
        return -1;
    }
    YRef<IBuffer> held = YRef<IBuffer>::Adopt(buffer);
    // Counted before the write is issued: if it completed inside the call, OnWriteComplete would
    // find a count of 0, leave it there, and the later increment would never be undone.
    ++outstandingWrites_;
    if (urgent) {
        socket_->WriteOutOfBand(requestId_, held.Get());
    } else {
        socket_->Write(requestId_, held.Get());
    }
    result = 0;
    // The whole length counts as taken although nothing need have left yet. A failure shows up
    // later, as writeError_ on the next send.
    return length;
}

int32_t TCPSocket::SendDirect(const void* data, int32_t length, uint32_t* error) {
    uint32_t ignored = 0;
    uint32_t& result = error != nullptr ? *error : ignored;
    if (blockedSends_ >= 1) {
        result = platform::kErrInProgress;
        return -1;
    }
    if (const uint32_t refused = SendRefusal(data, length); refused != 0) {
        result = refused;
        return -1;
    }
    // Writing in place is allowed only when no write is queued, otherwise these bytes would
    // overtake earlier ones. With writes outstanding the call is refused below and their
    // completion wakes the owner.
    if (outstandingWrites_ == 0) {
        uint32_t sent = 0;
        const uint32_t status = socket_->WriteNow(data, static_cast<uint32_t>(length), &sent);
        // A socket that can't write in place gets the bytes through the copying Send instead.
        if (status == platform::kErrOperationNotSupported) {
            return Send(data, length, false, error);
        }
        if (status == 0) {
            result = 0;
            return static_cast<int32_t>(sent);
        }
        if (status != platform::kErrWouldBlock) {
            writeError_ = status;
            result = status;
            return -1;
        }
        // Nothing is outstanding here, so no completion would ever tell the owner to try again;
        // the empty write provides one.
        if (!QueueWakeWrite()) {
            result = KMQ_E_OUTOFMEMORY;
            return -1;
        }
    }
    // The owner hears OnReadyToSend once the outstanding writes (the empty one too) completed.
    ++blockedSends_;
    result = platform::kErrWouldBlock;
    return -1;
}

// One empty buffer serves every wake. It can't be queued twice at once, because SendDirect asks
// for it only when no write is outstanding.
bool TCPSocket::QueueWakeWrite() {
    if (!wakeWrite_) {
        wakeWrite_ = YRef<IBuffer>::Adopt(new (std::nothrow) YBasicBuffer(0, false));
        if (!wakeWrite_) {
            return false;
        }
    }
    ++outstandingWrites_;
    wakeOutstanding_ = true;
    socket_->Write(requestId_, wakeWrite_.Get());
    return true;
}

// Hands out bytes of the first queued buffer only. From a 1000-byte buffer, a length of 600 gives
// 600 bytes and leaves offset at 600; the next such call gives the other 400 and takes the buffer
// off the queue. An empty queue gives null and 0 without an error.
uint32_t TCPSocket::ReceiveView(const char*& data, uint32_t& length) {
    ReleaseView();
    data = nullptr;
    lastError_ = 0;
    if (queue_.empty()) {
        length = 0;
        return lastError_;
    }
    QueuedRead& head = queue_.front();
    const uint32_t take = std::min(head.buffer->GetLength() - head.offset, length);
    data = reinterpret_cast<const char*>(head.buffer->GetData()) + head.offset;
    length = take;
    head.offset += take;
    if (head.offset == head.buffer->GetLength()) {
        // The caller still reads from this buffer, so it is parked here and not in spare_, where
        // the read started by AfterTake would overwrite it.
        viewed_ = std::move(head.buffer);
        queue_.pop_front();
    }
    AfterTake();
    return lastError_;
}

void TCPSocket::ReleaseView() {
    if (!viewed_) {
        return;
    }
    // Our own buffers are filled again instead of allocating one per read.
    if (auto* basic = dynamic_cast<YBasicBuffer*>(viewed_.Get())) {
        // spare_ takes its own reference before viewed_ lets go, so the buffer survives the
        // handover. Any other kind of buffer is simply released.
        spare_ = YRef<YBasicBuffer>(basic);
    }
    viewed_.Reset();
}

// Of 500 queued bytes, a *length of 200 copies 200 and has the rest announced; a following *length
// of 1000 copies the remaining 300 and starts the next read.
uint32_t TCPSocket::Receive(void* buffer, uint32_t* length) {
    if (length == nullptr || (buffer == nullptr && *length > 0)) {
        return platform::kErrBadAddress;
    }
    ReleaseView();
    uint32_t copied = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (copied < *length && !queue_.empty()) {
        QueuedRead& head = queue_.front();
        const uint32_t available = head.buffer->GetLength() - head.offset;
        const uint32_t take = std::min(available, *length - copied);
        memcpy(out + copied, head.buffer->GetData() + head.offset, take);
        copied += take;
        head.offset += take;
        if (head.offset == head.buffer->GetLength()) {
            // Our own buffers are filled again instead of allocating one per read.
            if (auto* basic = dynamic_cast<YBasicBuffer*>(head.buffer.Get())) {
                spare_ = YRef<YBasicBuffer>(basic);
            }
            queue_.pop_front();
        }
    }
    *length = copied;
    // Cleared before AfterTake, because a read that can't get its buffer sets the error again. A
    // result other than 0 can therefore come together with copied bytes.
    lastError_ = 0;
    AfterTake();
    return lastError_;
}

void TCPSocket::AfterTake() {
    if (!queue_.empty()) {
        // The owner hears of the rest from the loop, once however often it calls.
        if (!announcePending_ && helper_ && helper_->post(SocketHelperWnd::kAnnounce, 0, 0)) {
            announcePending_ = true;
        }
    } else {
        StartRead();
    }
}

void TCPSocket::AnnounceQueuedData() {
    KeepAlive keep(this);
    // Cleared before the owner is called, so that a Receive made inside the callback can announce
    // what it leaves behind. The owner may already have emptied the queue, so it must cope with
    // finding no bytes.
    announcePending_ = false;
    if (INetworkConnectionSink* owner = Owner()) {
        owner->OnDataReceived(GetIdentity(), 0);
    }
}

void TCPSocket::StartRead() {
    if (!socket_ || readOutstanding_ || receiveBufferSize_ <= 0) {
        return;
    }
    const auto capacity = static_cast<uint32_t>(receiveBufferSize_);
    YRef<YBasicBuffer> buffer;
    // The spare is reused only if nobody else still holds it and its capacity matches the current
    // receive size.
    if (spare_ && spare_->IsUnshared() && spare_->GetCapacity() == capacity) {
        buffer = std::move(spare_);
    } else {
        spare_.Reset();
        auto* fresh = new (std::nothrow) YBasicBuffer(capacity, false);
        buffer = YRef<YBasicBuffer>::Adopt(fresh);
        if (!buffer || buffer->GetCapacity() != capacity) {
            lastError_ = KMQ_E_OUTOFMEMORY;
            return;
        }
    }
    // A reused buffer still carries the length of its previous data.
    buffer->SetLength(0);
    // Set before the read is issued: a completion inside Read clears the flag, and setting it
    // afterwards would block all further reads.
    readOutstanding_ = true;
    socket_->Read(requestId_, buffer.Get());
}

void TCPSocket::OnReadComplete(uint32_t id, uint32_t error, IBuffer* buffer) {
    KeepAlive keep(this);
    lastError_ = error;
    readOutstanding_ = false;
    if (IsDroppedOrAborted(error)) {
        return;
    }
    // No further read is started here; that waits until the owner has emptied the queue. A
    // completion with no bytes and no error means the peer ended the stream, and it goes to
    // OnClose with error 0.
    if (error == 0 && buffer != nullptr && buffer->GetLength() > 0) {
        QueuedRead entry;
        entry.id = id;
        entry.buffer = YRef<IBuffer>(buffer);
        queue_.push_back(std::move(entry));
        if (INetworkConnectionSink* owner = Owner()) {
            owner->OnDataReceived(GetIdentity(), 0);
        }
        return;
    }
    OnClose(id, error);
}

void TCPSocket::OnWriteComplete(uint32_t id, uint32_t error, IBuffer* buffer, uint32_t bytes) {
    KeepAlive keep(this);
    lastError_ = error;
    if (outstandingWrites_ > 0) {
        --outstandingWrites_;
    }
    if (buffer != nullptr && buffer == wakeWrite_.Get()) {
        wakeOutstanding_ = false;
    }
    if (IsDroppedOrAborted(error)) {
        return;
    }
    // The first failure is kept, as later ones may only be its consequences.
    if (error != 0 && writeError_ == 0) {
        writeError_ = error;
    }
    // The owner is woken when every write is done, not when the first slot frees up. After four
    // writes and a refused fifth, the counts 3, 2 and 1 pass silently, and 0 brings OnReadyToSend
    // with the last write's error.
    if (outstandingWrites_ == 0 && blockedSends_ > 0) {
        --blockedSends_;
        if (INetworkConnectionSink* owner = Owner()) {
            owner->OnReadyToSend(GetIdentity(), error);
        }
    }
    // Left to the end because Close may let go of the socket; it closes now or, with data writes
    // remaining, waits on.
    if (closePending_) {
        Close();
    }
}

void TCPSocket::OnWriteOutOfBandComplete(uint32_t id, uint32_t error, IBuffer* buffer,
                                         uint32_t bytes) {
    // Send counts urgent and ordinary writes together, so both must be counted down in the same
    // place.
    OnWriteComplete(id, error, buffer, bytes);
}

void TCPSocket::OnReadOutOfBandComplete(uint32_t id, uint32_t error, IBuffer* buffer) {
    lastError_ = error;
}
