#!/usr/bin/env python3
"""What scripts/model writes in a row's "below target" column."""
import importlib.machinery
import importlib.util
import pathlib
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
loader = importlib.machinery.SourceFileLoader("model", str(ROOT / "scripts" / "model"))
model = importlib.util.module_from_spec(importlib.util.spec_from_loader("model", loader))
loader.exec_module(model)


class Verdict(unittest.TestCase):
    def test_the_misses_are_counted_in_words_that_agree_with_the_count(self):
        for loads, stores, target, said in [
                (0, 0, "stack<=0", ""),
                (1, 0, "stack<=0", "1 stack access"),
                (1, 2, "stack<=2", "3 stack accesses"),
                (0, 1, "share>=0.50 stack<=0", "share 0.40 < 0.50; 1 stack access")]:
            with self.subTest(target=target, loads=loads, stores=stores):
                result = {"share": 0.4, "stack_loads": loads, "stack_stores": stores}
                self.assertEqual(model.verdict({"target": target}, result), said)


if __name__ == "__main__":
    unittest.main()
