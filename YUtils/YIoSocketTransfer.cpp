// Reads and writes of YIoSocket.

#include <new>

#include "YUtils/YBasicBuffer.h"
#include "YUtils/YIoSocket.h"
#include "platform/ErrorNumbers.h"

using platform::kErrInvalidArgument;
using platform::kErrIoPending;
using platform::kErrWouldBlock;

// A null buffer is refused before anything is queued. Otherwise the request goes to the back, and
// the socket is tried at once only if a read notification came while no read was waiting, or the
// peer has closed.
uint32_t YIoSocket::Read(uint32_t id, IBuffer* buffer) {
    if (buffer == nullptr) {
        return kErrInvalidArgument;
    }
    Request request;
    request.id = id;
    request.buffer = YRef<IBuffer>(buffer);
    reads_.push_back(std::move(request));
    if (readable_ || peerClosed_) {
        KeepAlive keep(this);
        ProcessReads(Delivery::Posted, false);
    }
    return kErrIoPending;
}

// Serves reads from the head of the queue. Without untilEmpty it stops after the first read that
// brings data, while a failed read or an end of stream lets the loop go on to the next request.
void YIoSocket::ProcessReads(Delivery delivery, bool untilEmpty) {
    while (!reads_.empty()) {
        readable_ = false;
        IBuffer* buffer = reads_.front().buffer.Get();
        // The preset error stands when the buffer has no capacity: such a request completes with
        // kErrInvalidArgument and receive is not called.
        platform::SocketIo io{0, kErrInvalidArgument};
        if (buffer->GetCapacity() > 0) {
            io = receive(buffer->GetData(), buffer->GetCapacity(), false);
        }
        if (io.error == kErrWouldBlock) {
            return;  // the next read notification serves the request
        }
        // Taking the request off the queue before Complete lets a sink that is called back queue
        // another Read without disturbing this one.
        Request request = std::move(reads_.front());
        reads_.pop_front();
        Completion done;
        done.id = request.id;
        done.error = io.error;
        // Zero bytes without an error mean the end of the stream. That completion carries no
        // buffer; the request drops its reference when this pass ends.
        if (io.error == 0 && io.bytes == 0) {
            done.message = kPeerClosed;
        } else {
            done.message = kReadDone;
            // The length is set to what arrived, so 300 bytes in a 4096-byte buffer give 300, and
            // a failed read gives 0 rather than a stale length.
            request.buffer->SetLength(io.error == 0 ? static_cast<uint32_t>(io.bytes) : 0);
            done.buffer = std::move(request.buffer);
        }
        Complete(std::move(done), delivery);
        if (io.error == 0 && io.bytes > 0 && !untilEmpty) {
            return;  // one read per read notification
        }
    }
}

void YIoSocket::onReceive(uint32_t error) {
    KeepAlive keep(this);
    // Stays set when no read is queued, so that the next Read tries the socket at once instead of
    // waiting for another notification.
    readable_ = true;
    if (!reads_.empty()) {
        ProcessReads(Delivery::Now, false);
    }
}

void YIoSocket::onOutOfBandData(uint32_t error) {
    KeepAlive keep(this);
    if (outOfBandInline_) {
        // The urgent byte is part of the normal stream.
        onReceive(error);
        return;
    }
    ReadOutOfBandByte();
}

void YIoSocket::ReadOutOfBandByte() {
    // The urgent byte is taken on its own, so the reads queued for the stream stay queued.
    uint8_t byte = 0;
    const platform::SocketIo io = receive(&byte, 1, true);
    if (io.error != 0 || io.bytes == 0) {
        return;  // already taken, or no longer urgent
    }
    IBuffer* buffer = new (std::nothrow) YBasicBuffer(&byte, 1, false);
    if (buffer == nullptr) {
        return;
    }
    Completion done;
    done.message = kOutOfBandReadDone;
    done.outOfBand = true;
    // Adopt takes over the reference that the new buffer starts with, so no extra one is left
    // behind.
    done.buffer = YRef<IBuffer>::Adopt(buffer);
    Complete(std::move(done), Delivery::Now);
}

uint32_t YIoSocket::Write(uint32_t id, IBuffer* buffer) {
    return QueueWrite(id, buffer, false);
}

uint32_t YIoSocket::WriteOutOfBand(uint32_t id, IBuffer* buffer) {
    return QueueWrite(id, buffer, true);
}

// Sends past the queue and without a completion. The send may be partial: the caller must look at
// sent and offer the rest again. An error other than kErrWouldBlock is kept in writeError_ and
// fails later writes as well.
uint32_t YIoSocket::WriteNow(const void* data, uint32_t length, uint32_t* sent) {
    if (sent == nullptr || (data == nullptr && length > 0)) {
        return kErrInvalidArgument;
    }
    *sent = 0;
    if (writeError_ != 0) {
        return writeError_;
    }
    // Queued writes go first; before the first send-ready notification nothing is sent.
    if (writeBlocked_ || !writes_.empty()) {
        return kErrWouldBlock;
    }
    if (length == 0) {
        return 0;
    }
    const platform::SocketIo io = send(data, length, false);
    if (io.error == kErrWouldBlock) {
        // From here on writes wait in the queue until onSend clears the flag.
        writeBlocked_ = true;
    } else if (io.error != 0) {
        writeError_ = io.error;
    }
    *sent = static_cast<uint32_t>(io.bytes);
    return io.error;
}

// Normal and out-of-band writes share one queue, so they go out in the order of the calls. Even a
// write that is bound to fail returns kErrIoPending and reports its error through a posted
// completion.
uint32_t YIoSocket::QueueWrite(uint32_t id, IBuffer* buffer, bool outOfBand) {
    if (buffer == nullptr) {
        return kErrInvalidArgument;
    }
    Request request;
    request.id = id;
    request.outOfBand = outOfBand;
    request.buffer = YRef<IBuffer>(buffer);
    writes_.push_back(std::move(request));
    KeepAlive keep(this);
    if (writeError_ != 0) {
        FailQueuedWrites(writeError_, Delivery::Posted);
    } else if (!writeBlocked_) {
        ProcessWrites(Delivery::Posted);
    }
    return kErrIoPending;
}

// Sends from the head until the queue is empty, the socket is full or a write fails. Both flags
// are checked on every pass, because a sink called back from Complete can write again and change
// them.
void YIoSocket::ProcessWrites(Delivery delivery) {
    while (!writes_.empty()) {
        if (writeError_ != 0) {
            FailQueuedWrites(writeError_, delivery);
            return;
        }
        if (writeBlocked_) {
            return;  // a completion callback ran into a full socket
        }
        const Request& head = writes_.front();
        const uint32_t length = head.buffer->GetLength();
        platform::SocketIo io;
        if (sentOfHead_ < length) {
            // Resumes where the last send stopped. If 4 of 10 bytes were taken, sentOfHead_ is 4
            // and the next call offers 6 bytes from offset 4; the offset also survives a return on
            // kErrWouldBlock.
            io = send(head.buffer->GetData() + sentOfHead_, length - sentOfHead_, head.outOfBand);
        }
        if (io.error == kErrWouldBlock) {
            writeBlocked_ = true;
            return;
        }
        if (io.error == 0) {
            sentOfHead_ += static_cast<uint32_t>(io.bytes);
            if (sentOfHead_ < length) {
                continue;
            }
        } else {
            // Later bytes must not follow a hole in the stream.
            writeError_ = io.error;
        }
        Request request = std::move(writes_.front());
        writes_.pop_front();
        // The offset belongs to the head alone, so it must be 0 before the next request moves up,
        // or that one would lose its first bytes.
        sentOfHead_ = 0;
        Complete(WriteDone(request, io.error, io.error == 0 ? length : 0), delivery);
    }
}

YIoSocket::Completion YIoSocket::WriteDone(Request& request, uint32_t error, uint32_t bytes) {
    Completion done;
    done.message = request.outOfBand ? kOutOfBandWritesDone : kWritesDone;
    done.id = request.id;
    done.outOfBand = request.outOfBand;
    done.buffer = std::move(request.buffer);
    done.error = error;
    done.bytes = bytes;
    return done;
}

void YIoSocket::FailQueuedWrites(uint32_t error, Delivery delivery) {
    // The queue is moved to a local one first, since a sink called back in the loop may queue
    // another write, which would disturb the iteration.
    std::deque<Request> writes = std::move(writes_);
    writes_.clear();
    sentOfHead_ = 0;
    for (Request& request : writes) {
        Complete(WriteDone(request, error, 0), delivery);
    }
}

void YIoSocket::onSend(uint32_t error) {
    KeepAlive keep(this);
    // Must be cleared before ProcessWrites, which returns at once while it is set.
    writeBlocked_ = false;
    if (!writes_.empty()) {
        ProcessWrites(Delivery::Now);
    }
}
