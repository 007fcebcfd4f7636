// Selling by weight against pondrix-sim: a settled load is sale-ready and
// taken once, the interlock refuses the same item again, and a refused load
// names its rule with the library's sentence.
using System;

namespace Pondrix.Tests
{
    internal static class SaleTests
    {
        private static readonly TimeSpan Deadline = TimeSpan.FromSeconds(10);  // generous: waits for events, never timed

        [Check]
        private static void TheDefaultRulesAreTheLibrarys()
        {
            var rules = new SaleRules();
            Expect.Equal(TimeSpan.FromMilliseconds(500), rules.SettleTime, "settle time");
            Expect.Equal(20, rules.MinimumDivisions, "minimum divisions");
            Expect.Equal(10, rules.ZeroBandDivisions, "zero band");
            Expect.Equal("", rules.Unit, "unit");
            Expect.True(!rules.AllowZero && !rules.AllowNegative && rules.Minimum == 0 && rules.Maximum == 0,
                        "no zero, no negative, no minimum or maximum of its own");
        }

        [Check]
        private static void ASettledLoadIsTakenOnceUntilThePlatformEmpties()
        {
            using (var sim = new Sim("steady:1.25 --decimals 2"))
            using (var scale = new Scale(sim.Link))
            {
                Reading ready = scale.WaitSaleReady(Deadline);
                Expect.True(ready.Stable && ready.State == ScaleState.Live, "a stable live weight: " + ready);
                Reading taken = scale.TakeSale();
                Expect.Equal("1.25", taken.NetText, "the weight taken");
                var again = Expect.Throws<NotSaleReadyException>(() => scale.TakeSale(), "the same item again");
                Expect.Equal(ErrorCode.NotSaleReady, again.Code, "code");
                Expect.Equal(SaleReason.NotReturnedToZero, again.Reason, "reason");
                Expect.Equal("PONDRIX_SALE_NOT_RETURNED_TO_ZERO", again.ReasonName, "reason's name");
                Expect.Equal("1.25", again.LastReading.Value.NetText, "the reading judged");
                var waited = Expect.Throws<NotSaleReadyException>(() => scale.WaitSaleReady(TimeSpan.Zero), "a wait");
                Expect.Equal(ErrorCode.Timeout, waited.Code, "the wait's code");
                Expect.Equal(SaleReason.NotReturnedToZero, waited.Reason, "the wait's reason");
            }
        }

        [Check]
        private static void ARefusedLoadNamesItsRuleAndNothingIsTaken()
        {
            var cases = new[]
            {
                new { Load = "steady:0.15", Rules = new SaleRules { SettleTime = TimeSpan.Zero }, Reason = SaleReason.BelowMinimum },
                new { Load = "steady:1.25", Rules = new SaleRules { SettleTime = TimeSpan.Zero, Minimum = 2 }, Reason = SaleReason.BelowMinimum },
                new { Load = "steady:1.25 --unit lb", Rules = new SaleRules { SettleTime = TimeSpan.Zero, Unit = "kg" }, Reason = SaleReason.WrongUnit },
            };
            foreach (var c in cases)
            {
                using (var sim = new Sim(c.Load + " --decimals 2"))
                using (var scale = new Scale(sim.Link))
                {
                    scale.SetSaleRules(c.Rules);
                    scale.WaitStable(Deadline);
                    var waited = Expect.Throws<NotSaleReadyException>(() => scale.WaitSaleReady(TimeSpan.FromMilliseconds(300)), c.Load);
                    Expect.Equal(c.Reason, waited.Reason, c.Load + ": the wait's reason");
                    var refused = Expect.Throws<NotSaleReadyException>(() => scale.TakeSale(), c.Load + ": a take");
                    Expect.Equal(c.Reason, refused.Reason, c.Load + ": the take's reason");
                    Expect.True(refused.Message.StartsWith("pondrix_take_sale: ") && refused.Message.EndsWith(".")
                                && refused.Sentence.Length > 10, c.Load + ": the sentence: " + refused.Message);
                }
            }
        }

        [Check]
        private static void BadRulesAreRefused()
        {
            using (var sim = new Sim("steady:0"))
            using (var scale = new Scale(sim.Link))
            {
                Expect.Throws<ArgumentException>(() => scale.SetSaleRules(new SaleRules { Unit = "kgkg" }), "a 4-character unit");
                var error = Expect.Throws<PondrixException>(() => scale.SetSaleRules(new SaleRules { Minimum = double.NaN }), "a NaN minimum");
                Expect.Equal(ErrorCode.InvalidArgument, error.Code, "code");
                Expect.Throws<ArgumentOutOfRangeException>(() => scale.SetSaleRules(new SaleRules { SettleTime = TimeSpan.FromSeconds(-1) }), "a negative settle time");
            }
        }
    }
}
