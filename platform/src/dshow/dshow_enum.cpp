// Enumerators over snapshots, and the helpers for owned media types.
#include "dshow/dshow_enum.h"

#include "win/objbase.h"
#include "win/streams.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

// What an enumerator does with one item: hand out a copy, drop its own.
struct UnknownItem {
    // Hands out the item with a new reference, which the caller releases; the snapshot keeps its
    // own until the enumerator is destroyed.
    template <class T> static HRESULT Out(T *item, T **slot) {
        item->AddRef();
        *slot = item;
        return S_OK;
    }
    // Releases the one reference the snapshot took over for this item; a clone's items get their
    // own through Copy, so either enumerator can be released first.
    template <class T> static void Drop(T *item) { item->Release(); }
    template <class T> static T *Copy(T *item) {
        item->AddRef();
        return item;
    }
};

// Media types go out as fresh task-memory copies with their own format block and pUnk reference,
// freed by the caller with DeleteMediaType; a failed copy ends Next early.
struct TypeItem {
    static HRESULT Out(AM_MEDIA_TYPE &item, AM_MEDIA_TYPE **slot) {
        *slot = CreateMediaType(&item);
        return *slot ? S_OK : E_OUTOFMEMORY;
    }
    static void Drop(AM_MEDIA_TYPE &item) { FreeMediaType(item); }
    // A type that cannot be copied becomes an empty one in the clone, so the clone keeps every
    // position of the original and frees nothing for that slot.
    static AM_MEDIA_TYPE Copy(AM_MEDIA_TYPE &item) {
        AM_MEDIA_TYPE copy{};
        if (CopyMediaType(&copy, &item) != S_OK) copy = AM_MEDIA_TYPE{};
        return copy;
    }
};

// Derived names the final class so that Clone builds another of the same kind; Ops says how an
// Item is handed out, copied and dropped. A new enumerator has no references until Make adds the
// caller's.
template <class Derived, class Interface, class Item, class Ops, const IID *Iid>
class Enumerator : public Interface {
public:
    explicit Enumerator(std::vector<Item> items) : m_Items(std::move(items)) {}
    HRESULT QueryInterface(REFIID riid, void **ppv) override {
        if (!ppv) return E_POINTER;
        if (riid != IID_IUnknown && riid != *Iid) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<Interface *>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_Ref; }
    ULONG Release() override {
        const ULONG left = --m_Ref;
        if (left == 0) delete this;
        return left;
    }
    // A null count pointer is allowed only when one item is asked for. Items go out in order until
    // count is met, the snapshot ends or a copy fails: with three items, two already given and
    // count 2, one item goes out, fetched is 1 and the result is S_FALSE.
    template <class Slot> HRESULT NextItems(ULONG count, Slot *out, ULONG *fetched) {
        if (!out || (count > 1 && !fetched)) return E_POINTER;
        ULONG n = 0;
        while (n < count && m_Next < m_Items.size()) {
            if (Ops::Out(m_Items[m_Next], &out[n]) != S_OK) break;
            m_Next++;
            n++;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    // Skipping past the end leaves the position at the end: with five items at position 3, Skip(4)
    // gives 7, clamped to 5, and S_FALSE.
    HRESULT Skip(ULONG count) override {
        m_Next += count;
        if (m_Next <= m_Items.size()) return S_OK;
        m_Next = m_Items.size();
        return S_FALSE;
    }
    HRESULT Reset() override {
        m_Next = 0;
        return S_OK;
    }
    // The clone holds its own copy of every item and starts where this one stands; after that the
    // two move independently.
    HRESULT CloneInto(Interface **out) {
        if (!out) return E_POINTER;
        std::vector<Item> copy;
        for (Item &item : m_Items)
            copy.push_back(Ops::Copy(item));
        Derived *e = new (std::nothrow) Derived(std::move(copy));
        if (!e) return E_OUTOFMEMORY;
        e->m_Next = m_Next;
        e->AddRef();
        *out = e;
        return S_OK;
    }

protected:
    // Protected, so only the last Release destroys an enumerator.
    ~Enumerator() override {
        for (Item &item : m_Items)
            Ops::Drop(item);
    }

private:
    std::vector<Item> m_Items;
    size_t m_Next = 0;
    std::atomic<ULONG> m_Ref{0};
};

class PinEnum final : public Enumerator<PinEnum, IEnumPins, IPin *, UnknownItem, &IID_IEnumPins> {
public:
    using Enumerator::Enumerator;
    HRESULT Next(ULONG c, IPin **p, ULONG *f) override { return NextItems(c, p, f); }
    HRESULT Clone(IEnumPins **out) override { return CloneInto(out); }
};
class FilterEnum final
    : public Enumerator<FilterEnum, IEnumFilters, IBaseFilter *, UnknownItem, &IID_IEnumFilters> {
public:
    using Enumerator::Enumerator;
    HRESULT Next(ULONG c, IBaseFilter **p, ULONG *f) override { return NextItems(c, p, f); }
    HRESULT Clone(IEnumFilters **out) override { return CloneInto(out); }
};
class TypeEnum final
    : public Enumerator<TypeEnum, IEnumMediaTypes, AM_MEDIA_TYPE, TypeItem, &IID_IEnumMediaTypes> {
public:
    using Enumerator::Enumerator;
    HRESULT Next(ULONG c, AM_MEDIA_TYPE **p, ULONG *f) override { return NextItems(c, p, f); }
    HRESULT Clone(IEnumMediaTypes **out) override { return CloneInto(out); }
};

// With no out pointer the enumerator is still built and released at once, so its destructor drops
// the items the caller gave up.
template <class E, class Interface, class Item> HRESULT Make(std::vector<Item> items, Interface **out) {
    if (!out) {
        E *e = new (std::nothrow) E(std::move(items)); // drops the items
        if (e) {
            e->AddRef();
            e->Release();
        }
        return E_POINTER;
    }
    // *out is set before the check, so it reads null when the allocation fails.
    E *e = new (std::nothrow) E(std::move(items));
    *out = e;
    if (!e) return E_OUTOFMEMORY;
    e->AddRef();
    return S_OK;
}

} // namespace

HRESULT DShow_NewPinEnum(std::vector<IPin *> pins, IEnumPins **out) {
    return Make<PinEnum>(std::move(pins), out);
}

HRESULT DShow_NewFilterEnum(std::vector<IBaseFilter *> filters, IEnumFilters **out) {
    return Make<FilterEnum>(std::move(filters), out);
}

HRESULT DShow_NewTypeEnum(std::vector<AM_MEDIA_TYPE> types, IEnumMediaTypes **out) {
    return Make<TypeEnum>(std::move(types), out);
}

// ---- Owned media types ----

HRESULT CopyMediaType(AM_MEDIA_TYPE *pmtTarget, const AM_MEDIA_TYPE *pmtSource) {
    // The target gets every field of the source plus a format block and pUnk reference of its own;
    // whatever it held before is overwritten, not freed.
    if (!pmtTarget || !pmtSource) return E_POINTER;
    AM_MEDIA_TYPE copy = *pmtSource;
    // The block is copied only when both size and pointer are set; a size of 88 with a null
    // pointer leaves the target with 0 and null.
    if (pmtSource->cbFormat && pmtSource->pbFormat) {
        copy.pbFormat = static_cast<BYTE *>(CoTaskMemAlloc(pmtSource->cbFormat));
        // The target still gets the other fields but no format block and no pUnk, so FreeMediaType
        // on it frees nothing.
        if (!copy.pbFormat) {
            copy.cbFormat = 0;
            *pmtTarget = copy;
            pmtTarget->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(copy.pbFormat, pmtSource->pbFormat, pmtSource->cbFormat);
    } else {
        copy.pbFormat = nullptr;
        copy.cbFormat = 0;
    }
    if (copy.pUnk) copy.pUnk->AddRef();
    *pmtTarget = copy;
    return S_OK;
}

// Leaves the fields zeroed, so freeing the same type twice does nothing the second time.
void FreeMediaType(AM_MEDIA_TYPE &mt) {
    if (mt.pbFormat) CoTaskMemFree(mt.pbFormat);
    mt.pbFormat = nullptr;
    mt.cbFormat = 0;
    if (mt.pUnk) mt.pUnk->Release();
    mt.pUnk = nullptr;
}

// The header is task memory so that DeleteMediaType can free it; null when the source is null or
// any allocation fails.
AM_MEDIA_TYPE *CreateMediaType(const AM_MEDIA_TYPE *pSrc) {
    if (!pSrc) return nullptr;
    AM_MEDIA_TYPE *mt = static_cast<AM_MEDIA_TYPE *>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!mt) return nullptr;
    if (CopyMediaType(mt, pSrc) != S_OK) {
        CoTaskMemFree(mt);
        return nullptr;
    }
    return mt;
}

void DeleteMediaType(AM_MEDIA_TYPE *pmt) {
    if (!pmt) return;
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}
