/*
 * Puts MD4, MD5 and SHA-1 behind one context, whose variant alternative is set by DigestCreate and
 * selects the algorithm when resetting, updating and finishing. A caller creates a context, calls
 * DigestReset to load the starting words, feeds bytes through DigestUpdate and collects the result
 * with DigestFinal. A DigestFinal that gets past its argument checks restarts the context, ready
 * for another message.
 */
#include "YUtils/Digest.h"

#include <new>
#include <variant>

#include "YUtils/DigestMd.h"
#include "YUtils/DigestSha1.h"

// MD4 and MD5 share MdState, so each gets its own wrapper type; std::get_if needs distinct types
// to tell them apart.
struct Md4Tag {
    MdState state;
};
struct Md5Tag {
    MdState state;
};

struct DigestContext {
    int32_t type = 0;
    std::variant<Md4Tag, Md5Tag, Sha1State> state;
};

void DigestContextDeleter::operator()(DigestContext* context) const {
    delete context;
}

int DigestCreate(DigestContextPtr* context, int32_t type) {
    if (context == nullptr) {
        return -1;
    }
    // Any context the caller held is freed first, so each failure below leaves the pointer null.
    context->reset();
    DigestContextPtr made(new (std::nothrow) DigestContext);
    if (!made) {
        return -1;
    }
    made->type = type;
    switch (type) {
        case kDigestMd4:
            made->state.emplace<Md4Tag>();
            break;
        case kDigestMd5:
            made->state.emplace<Md5Tag>();
            break;
        case kDigestSha1:
            made->state.emplace<Sha1State>();
            break;
        default:
            return -1;
    }
    *context = std::move(made);
    return 0;
}

void DigestFree(DigestContextPtr context) {
    context.reset();
}

int32_t DigestType(const DigestContext& context) {
    return context.type;
}

int DigestReset(DigestContext& context) {
    if (auto* md4 = std::get_if<Md4Tag>(&context.state)) {
        Md4Init(md4->state);
    } else if (auto* md5 = std::get_if<Md5Tag>(&context.state)) {
        Md5Init(md5->state);
    } else {
        Sha1Init(std::get<Sha1State>(context.state));
    }
    return 0;
}

int DigestUpdate(DigestContext& context, const void* data, size_t count) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (auto* md4 = std::get_if<Md4Tag>(&context.state)) {
        Md4Update(md4->state, bytes, count);
    } else if (auto* md5 = std::get_if<Md5Tag>(&context.state)) {
        Md5Update(md5->state, bytes, count);
    } else {
        // A corrupted state shows itself at DigestFinal.
        Sha1Update(std::get<Sha1State>(context.state), bytes, count);
    }
    return 0;
}

int DigestFinal(DigestContext& context, uint8_t* output, size_t* length) {
    // Checked before the state is touched, so a refused call can be repeated with a larger buffer.
    // The 16-byte digests need room for 20 too.
    if (length == nullptr || *length < kDigestMaxLength || output == nullptr) {
        return -1;
    }
    if (auto* md4 = std::get_if<Md4Tag>(&context.state)) {
        Md4Final(md4->state, output);
        *length = 16;
    } else if (auto* md5 = std::get_if<Md5Tag>(&context.state)) {
        Md5Final(md5->state, output);
        *length = 16;
    } else {
        // A corrupted state has no digest to give: a failure, never stale bytes as a result.
        if (Sha1Final(std::get<Sha1State>(context.state), output) != kSha1Success) {
            DigestReset(context);
            return -1;
        }
        *length = 20;
    }
    DigestReset(context);
    return 0;
}
