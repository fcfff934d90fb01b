// A plain transcription of the classic exhaustive chain search, kept as the reference that
// the fast search must agree with byte for byte. It lists every pair of equal characters,
// explores every chain depth first and records, at each depth, the character of the first
// strictly longest continuation. Exponential: for short lines only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

class ExhaustiveSearch {
  public:
    ExhaustiveSearch(std::string_view S1, std::string_view S2) : S1_(S1) {
        for (std::size_t i = 0; i < S1.size(); ++i) {
            for (std::size_t j = 0; j < S2.size(); ++j) {
                if (S1[i] == S2[j]) {
                    Com1_.push_back(i);
                    Com2_.push_back(j);
                }
            }
        }
        const std::size_t count = Com1_.size();
        Seq_.assign(count, 0);
        FinalLengths_.assign(count, 0);
        Key_.assign(count + 1, '\0');
    }

    std::string Run() {
        std::size_t best = 0;
        char first = '\0';
        for (std::size_t i = 0; i < Com1_.size(); ++i) {
            Seq_[0] = i;
            const std::size_t len = NextKey(i, 1) + 1;
            if (len > best) {
                best = len;
                first = S1_[Com1_[i]];
            }
        }
        if (best > 0) {
            Key_[0] = first;
        }
        return Key_.substr(0, best);
    }

  private:
    std::size_t NextKey(std::size_t ComSub, std::size_t WriteAt) {
        std::size_t best = 0;
        std::size_t best_at = 0;
        const std::size_t p = Seq_[WriteAt - 1];
        for (std::size_t i = ComSub + 1; i < Com1_.size(); ++i) {
            if (Com1_[i] > Com1_[p] && Com2_[i] > Com2_[p]) {
                Seq_[WriteAt] = i;
                const std::size_t len = NextKey(i, WriteAt + 1) + 1;
                if (len > best) {
                    best = len;
                    best_at = i;
                }
            }
        }
        if (best > 0 && FinalLengths_[WriteAt] < best) {
            FinalLengths_[WriteAt] = best;
            Key_[WriteAt] = S1_[Com1_[best_at]];
        }
        return best;
    }

    std::string_view S1_;
    std::vector<std::size_t> Com1_, Com2_, Seq_, FinalLengths_;
    std::string Key_;
};

inline std::string ExhaustiveKey(std::string_view S1, std::string_view S2) {
    return ExhaustiveSearch(S1, S2).Run();
}

// The full quadratic table of suffix lengths: D[i][j], the length of a longest common
// subsequence of S1[i..] and S2[j..].
inline std::vector<std::vector<std::size_t>> SuffixLengths(std::string_view S1,
                                                           std::string_view S2) {
    const std::size_t n = S1.size();
    const std::size_t m = S2.size();
    std::vector<std::vector<std::size_t>> D(n + 1, std::vector<std::size_t>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            D[i][j] = S1[i] == S2[j] ? D[i + 1][j + 1] + 1 : std::max(D[i + 1][j], D[i][j + 1]);
        }
    }
    return D;
}

// The same answer for longer lines from the table of suffix lengths: among all matches beyond
// the previous one, the first by (position in S1, position in S2) that still leaves a chain of
// the needed length.
inline std::string QuadraticKey(std::string_view S1, std::string_view S2) {
    const std::size_t n = S1.size();
    const std::size_t m = S2.size();
    const std::vector<std::vector<std::size_t>> D = SuffixLengths(S1, S2);
    std::string key;
    std::size_t from_i = 0;
    std::size_t from_j = 0;
    for (std::size_t need = D[0][0]; need > 0; --need) {
        bool placed = false;
        for (std::size_t i = from_i; i < n && !placed; ++i) {
            for (std::size_t j = from_j; j < m && !placed; ++j) {
                if (S1[i] == S2[j] && D[i + 1][j + 1] + 1 == need) {
                    key.push_back(S1[i]);
                    from_i = i + 1;
                    from_j = j + 1;
                    placed = true;
                }
            }
        }
    }
    return key;
}

} // namespace reference
