/*
 * Keeps a path and its cut mark in step, whichever way the locator is filled.
 */
#include "foundation/VsmFileLocator.h"

#include "foundation/FixedText.h"

CVsmFileLocator::CVsmFileLocator(const char* path) {
    SetPath(path);
}

CVsmFileLocator::CVsmFileLocator(const CVsmFileLocator& other) : m_cut(other.m_cut) {
    vsm::fixedtext::Store(m_path, kCapacity, other.m_path);
}

CVsmFileLocator& CVsmFileLocator::operator=(const CVsmFileLocator& other) {
    if (this != &other) {
        vsm::fixedtext::Store(m_path, kCapacity, other.m_path);
        m_cut = other.m_cut;
    }
    return *this;
}

bool CVsmFileLocator::SetPath(const char* path) {
    // A 300-byte path keeps its first 255 bytes and sets the mark; a later path that fits clears
    // it.
    m_cut = !vsm::fixedtext::Store(m_path, kCapacity, path);
    return true;
}

char* CVsmFileLocator::GetPathCopy() const {
    return vsm::fixedtext::CopyForCaller(m_path);
}
