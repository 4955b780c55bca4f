// A reference clock that stands still until the test moves it: a filter graph
// set on it (IMediaFilter::SetSyncSource) runs on the test's own time, so a
// test can step a movie and its sound without waiting on the wall clock.
#pragma once

#include "win/dshow.h"

#include <atomic>

class StepClock final : public IReferenceClock {
public:
    HRESULT QueryInterface(REFIID riid, void **ppv) override {
        if (!ppv) return E_POINTER;
        if (riid != IID_IUnknown && riid != IID_IReferenceClock) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<IReferenceClock *>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_Ref; }
    ULONG Release() override {
        const ULONG left = --m_Ref;
        if (left == 0) delete this;
        return left;
    }
    HRESULT GetTime(REFERENCE_TIME *time) override {
        if (!time) return E_POINTER;
        *time = Now.load();
        return S_OK;
    }

    // In 100 ns; it starts far from 0, as a system clock would stand.
    std::atomic<REFERENCE_TIME> Now{1000000000};

private:
    std::atomic<ULONG> m_Ref{1};
};
