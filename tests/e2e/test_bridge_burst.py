"""Many calls at once: the answers come back to the main thread together,
and each must still settle the call it belongs to."""

from zorv_e2e import ZorvTestCase

# Three kinds of answer, each telling which call it is for: a result, a
# refusal made by a worker, and a refusal made at once on the main thread.
BURST = """
const done = arguments[0];
const calls = [];
for (let i = 0; i < 1000; i++) {
  const call = i % 3 === 0 ? window.zorv.invoke("get_settings", {})
    : i % 3 === 1 ? window.zorv.invoke("set_settings", { settings: { proxy_port: 70000 + i } })
    : window.zorv.invoke("nope" + i, {});
  calls.push(call.then((value) => "theme " + value.theme, (e) => typeof e === "string" ? e : "other " + e));
}
Promise.all(calls).then(done);
"""


def expected_answer(i):
    if i % 3 == 0:
        return "theme dark"
    if i % 3 == 1:
        return ("invalid args `settings` for command `set_settings`: "
                f"invalid value: integer `{70000 + i}`, out of range at `proxy_port`")
    return f"Command nope{i} not found"


class BurstTest(ZorvTestCase):
    def test_every_call_of_a_burst_settles_with_its_own_answer(self):
        for burst in range(2):
            with self.subTest(burst=burst):
                answers = self.app.execute_async(BURST)
                self.assertEqual(answers, [expected_answer(i) for i in range(1000)])
        self.assertFalse(self.app.config_file("settings.json").exists())
