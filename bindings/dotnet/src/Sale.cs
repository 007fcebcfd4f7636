// Selling by weight: the rules a till applies before it charges for a
// weight, the reason a weight may not be sold, and the exception that
// carries it.
using System;

namespace Pondrix
{
    /// <summary>pondrix_sale_reason: the rule that keeps a weight from being sold. A newer library may
    /// give a value not listed here: treat it as not sale-ready and show the exception's message.</summary>
    public enum SaleReason
    {
        Ready = 0,             // every rule holds
        NotLive = 1,           // no live weight: connecting, stale or disconnected
        Moving = 2,            // the scale does not flag the weight stable
        Settling = 3,          // stable, but not yet for SettleTime
        BelowMinimum = 4,      // less than the minimum
        OverRange = 5,         // over the scale's range or the maximum
        Negative = 6,          // below zero (or under the scale's range)
        Zero = 7,              // nothing on the platform
        WrongUnit = 8,         // not in the expected unit
        NotReturnedToZero = 9, // a sale was taken and the platform has not been emptied since
    }

    /// <summary>pondrix_sale_rules: when a weight is sale-ready. A new instance holds the library's
    /// defaults (pondrix_sale_rules_init).</summary>
    public sealed class SaleRules
    {
        public SaleRules()
        {
            Native.SaleRules raw = Library.Call(() =>
            {
                var rules = new Native.SaleRules();
                Native.pondrix_sale_rules_init(ref rules);
                return rules;
            });
            SettleTime = TimeSpan.FromMilliseconds(raw.SettleMs);
            Minimum = raw.Minimum;
            MinimumDivisions = raw.MinimumDivisions;
            Maximum = raw.Maximum;
            AllowZero = raw.AllowZero != 0;
            AllowNegative = raw.AllowNegative != 0;
            Unit = raw.Unit ?? "";
            ZeroBandDivisions = raw.ZeroBandDivisions;
        }

        /// <summary>How long the weight stays stable and unchanged (net, tare, unit).</summary>
        public TimeSpan SettleTime { get; set; }
        /// <summary>Above 0: the least weight sold; 0: MinimumDivisions decide.</summary>
        public double Minimum { get; set; }
        /// <summary>The least weight in divisions of the reading's decimals (20 x 0.01 kg = 0.2 kg).</summary>
        public int MinimumDivisions { get; set; }
        /// <summary>Above 0: the most weight sold; 0: none (the scale's over-range always refuses).</summary>
        public double Maximum { get; set; }
        public bool AllowZero { get; set; }
        /// <summary>Sell a negative weight; the minimum then applies to its magnitude.</summary>
        public bool AllowNegative { get; set; }
        /// <summary>"" for any unit, else the one expected ("kg", "lb"; case and trailing spaces ignored),
        /// at most 3 characters.</summary>
        public string Unit { get; set; }
        /// <summary>A net within this many divisions of zero counts as the platform emptied after a sale.</summary>
        public int ZeroBandDivisions { get; set; }

        internal Native.SaleRules ToNative(int settleMs)
        {
            string unit = Unit ?? "";
            // The struct holds 3 characters: a longer unit would be cut to another one.
            if (unit.Length > 3 || unit.IndexOf('\0') >= 0)
                throw new ArgumentException("The unit must be at most 3 characters (\"kg\", \"lb\", or \"\" for any), not \""
                                            + unit + "\".", nameof(Unit));
            var raw = new Native.SaleRules();
            Native.pondrix_sale_rules_init(ref raw);
            raw.SettleMs = settleMs;
            raw.Minimum = Minimum;
            raw.MinimumDivisions = MinimumDivisions;
            raw.Maximum = Maximum;
            raw.AllowZero = AllowZero ? 1 : 0;
            raw.AllowNegative = AllowNegative ? 1 : 0;
            raw.Unit = unit;
            raw.ZeroBandDivisions = ZeroBandDivisions;
            return raw;
        }
    }

    /// <summary>The weight may not be sold now. Reason is the rule that said no; the message and Sentence
    /// are the library's sentence for it, to show the operator. Code is NotSaleReady from TakeSale; from
    /// WaitSaleReady Timeout, or Stale / Disconnected when the scale is silent or gone.</summary>
    public class NotSaleReadyException : PondrixException
    {
        internal NotSaleReadyException(string function, ErrorCode code, int reason, Reading reading)
            : base(function, code, ReasonText(reason), 0, "", reading)
        {
            Reason = (SaleReason)reason;
        }

        public SaleReason Reason { get; }

        /// <summary>The constant's name of the reason, for a log ("PONDRIX_SALE_SETTLING").</summary>
        public string ReasonName => Library.Call(() => Native.Text(Native.pondrix_sale_reason_name((int)Reason)));

        private static string ReasonText(int reason) => Library.Call(() => Native.Text(Native.pondrix_sale_reason_text(reason)));
    }
}
