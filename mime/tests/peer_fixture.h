// The fixture of the GMime peer runs: the corpus loaded once per test, skipped when absent.
#pragma once

#include "mime/tests/gmime_peer.h"
#include "mime/tests/peer_corpus.h"

#include <gtest/gtest.h>

#include <vector>

namespace mime_peer {

class CorpusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_corpus = loadCorpus();
        if (m_corpus.empty())
            GTEST_SKIP() << "no messages in " << corpusFolder();
        initGMime();
    }
    std::vector<CorpusMessage> m_corpus;
};

}  // namespace mime_peer
