      *================================================================
      * V21COBOL - the fixed-point amount calculation as a GnuCOBOL
      * subprogram, called with the same three records as VORNAX21:
      *
      *     CALL "V21COBOL" USING VORNAX21-CALC-RECORD
      *         VORNAX21-VERSION-BLOCK VORNAX21-ADJUSTMENT-BLOCK
      *
      * It gives the same bytes as the library for every request and
      * serves as the baseline of bench/cobol/driver.c. Amounts are
      * zoned decimal (DISPLAY) fields of the widths the records and
      * the work fields have; every formula is one COMPUTE, evaluated
      * exactly by the run-time and ROUNDED once at its end, half away
      * from zero (the run-time's default rounding).
      *
      * Refusals: a numeric field read for arithmetic that holds a byte
      * other than a digit refuses the request with "90"; a result that
      * needs more integer digits than its field has refuses it with
      * "91" (ON SIZE ERROR). The first refusal decides. A refused
      * request goes back as the per-call initialisation left it.
      *
      * The caller's record is worked on in place; SAVED-CALC-RECORD
      * keeps the bytes as sent for a refused request.
      *
      * The work fields are zoned decimal (DISPLAY). Compiled with
      * "cobc -D BINARY-WORK-FIELDS" they are binary (COMP) instead:
      * same digits, so the same results and size errors, less
      * conversion in each COMPUTE.
      *================================================================
       >>IF BINARY-WORK-FIELDS IS DEFINED
       REPLACE ==WORK-USAGE== BY ==COMP==.
       >>ELSE
       REPLACE ==WORK-USAGE== BY ==DISPLAY==.
       >>END-IF
       IDENTIFICATION DIVISION.
       PROGRAM-ID. V21COBOL.

       DATA DIVISION.
       WORKING-STORAGE SECTION.
      *---------------------------------------------- built-in constants
       01  VERSION-ID              PIC X(7)      VALUE "C2010.6".
       01  ADJUSTED-SHARE          PIC 9V9(5)    VALUE 0.77082.
       01  FIXED-SHARE             PIC 9V9(5)    VALUE 0.22918.
       01  BASE-AMOUNT-1           PIC 9(5)V99   VALUE 2312.94.
       01  BASE-AMOUNT-2           PIC 9(5)V99   VALUE 2267.59.
       01  SECOND-BASE-AMOUNT-1    PIC 9(5)V99   VALUE 1549.67.
       01  SECOND-BASE-AMOUNT-2    PIC 9(5)V99   VALUE 1519.29.
       01  FLAT-BASE-AMOUNT-1      PIC 9(3)V99   VALUE 94.72.
       01  FLAT-BASE-AMOUNT-2      PIC 9(3)V99   VALUE 92.86.
       01  EXCESS-RATE             PIC 9V99      VALUE 0.80.
       01  EQUAL-DATES-RATE        PIC 9V9       VALUE 0.6.
       01  UNEQUAL-DATES-RATE      PIC 9V9       VALUE 0.5.
       01  COUNT-DIVISOR           PIC 99        VALUE 60.
       01  LOW-COUNT-LIMIT         PIC 9(5)      VALUE 5.
       01  ENTRY-COUNT-LIMIT       PIC 9(4)      VALUE 60.

      * ADDON-AMOUNTS: row 1 for rate indicator "0" or "1", row 2 for
      * "2" or "3"; levels 1 to 6 ("S".."X" or "1".."6").
       01  ADDON-AMOUNT-VALUES.
           05  FILLER              PIC X(9)      VALUE "000001439".
           05  FILLER              PIC X(9)      VALUE "000005196".
           05  FILLER              PIC X(9)      VALUE "000014248".
           05  FILLER              PIC X(9)      VALUE "000021169".
           05  FILLER              PIC X(9)      VALUE "000032643".
           05  FILLER              PIC X(9)      VALUE "000056142".
           05  FILLER              PIC X(9)      VALUE "000001411".
           05  FILLER              PIC X(9)      VALUE "000005094".
           05  FILLER              PIC X(9)      VALUE "000013968".
           05  FILLER              PIC X(9)      VALUE "000020752".
           05  FILLER              PIC X(9)      VALUE "000032000".
           05  FILLER              PIC X(9)      VALUE "000055037".
       01  ADDON-AMOUNTS REDEFINES ADDON-AMOUNT-VALUES.
           05  ADDON-ROW                         OCCURS 2 TIMES.
               10  ADDON-CELL      PIC 9(7)V99   OCCURS 6 TIMES.

      *---------------------------------------------------- work fields
       01  BASE-AMOUNT             PIC 9(5)V99 WORK-USAGE VALUE ZERO.
       01  SECOND-BASE-AMOUNT      PIC 9(5)V99 WORK-USAGE VALUE ZERO.
       01  FLAT-BASE               PIC 9(3)V99 WORK-USAGE VALUE ZERO.
       01  FLAT-ADJUSTED-PART      PIC 9(3)V99 WORK-USAGE VALUE ZERO.
       01  FLAT-FIXED-PART         PIC 9(3)V99 WORK-USAGE VALUE ZERO.

       01  WORK-COUNTS.
           05  OPTION-COUNT-WORK   PIC S9(4) WORK-USAGE.
           05  ENTRY-COUNT-WORK    PIC S9(4) WORK-USAGE.
           05  ENTRY-COUNT-TOTAL   PIC S9(4) WORK-USAGE.

       01  VARIANT-FLAG            PIC X         VALUE "0".
       01  VARIANT-NUMBER          PIC 9         VALUE 1.
           88  VARIANT-A                     VALUE 1.
           88  VARIANT-B                     VALUE 2.
           88  VARIANT-C                     VALUE 3.
           88  VARIANT-D                     VALUE 4.

       01  WORK-AMOUNTS.
           05  WEIGHTED-BASE       PIC S9(7)V99 WORK-USAGE.
           05  ADJUSTED-PART       PIC S9(7)V99 WORK-USAGE.
           05  FIXED-PART          PIC S9(7)V99 WORK-USAGE.
           05  ADDON-AMOUNT        PIC S9(7)V99 WORK-USAGE.
           05  OPTION-BASE         PIC S9(7)V99 WORK-USAGE.
      *    the entry result and the result total of each variant,
      *    A to D
           05  ENTRY-RESULT        PIC S9(7)V99 WORK-USAGE
                                   OCCURS 4 TIMES.
           05  RESULT-TOTAL        PIC S9(7)V99 WORK-USAGE
                                   OCCURS 4 TIMES.
           05  SECOND-ADJUSTED-PART PIC S9(7)V99 WORK-USAGE.
           05  SECOND-FIXED-PART   PIC S9(7)V99 WORK-USAGE.
           05  ADJUSTED-SECOND-BASE PIC S9(7)V99 WORK-USAGE.
           05  EXCESS-THRESHOLD    PIC S9(7)V99 WORK-USAGE.
           05  LINE-RESULT         PIC S9(7)V99 WORK-USAGE.
           05  LINE-AMOUNT-SUM     PIC S9(7)V99 WORK-USAGE.
           05  EXCESS-DIFFERENCE   PIC S9(7)V99 WORK-USAGE.
           05  EXCESS-VALUE        PIC S9(7)V99 WORK-USAGE.
           05  LIMIT-ROUNDED       PIC S9(7)V99 WORK-USAGE.
           05  LIMIT-HEADROOM      PIC S9(7)V99 WORK-USAGE.
           05  LIMIT-MARGIN        PIC S9(7)V99 WORK-USAGE.

       01  GROUP-CODE-COPY.
           05  FILLER              PIC X(4).
           05  LEVEL-KEY           PIC X.
       01  ADDON-ROW-NUMBER        PIC 9.
       01  ADDON-LEVEL             PIC 9.

       01  LINE-VALUED-FLAG        PIC X         VALUE "N".
           88  LINE-VALUED                   VALUE "Y".
           88  LINE-NOT-VALUED               VALUE "N".

       01  CODE-INDEX              PIC S9(4) COMP VALUE ZERO.
       01  LINE-INDEX              PIC S9(4) COMP VALUE ZERO.

       01  REFUSAL-CODE            PIC XX        VALUE SPACES.
           88  REQUEST-REFUSED               VALUE "90" "91".
       01  SAVED-CALC-RECORD       PIC X(500).

      * The request's type code and rate indicator, by their classes.
       01  REQUEST-TYPE-CODE       PIC X(3).
           88  SPLIT-RATE-TYPE        VALUE "322" "332".
           88  CODE-TABLE-TYPE        VALUE "329" "339" "327"
               "337" "32G" "33G" "32I" "33I" "32F" "32K" "32P"
               "32H" "33F" "33K" "33P" "33H" "32J" "33J" "32M"
               "33M".
       01  REQUEST-RATE-INDICATOR  PIC X.
           88  FIRST-RATE-SET         VALUE "0" "1".
           88  SPLIT-RATE-COMPUTED    VALUE "0" "2".
           88  SPLIT-RATE-NOT-COMPUTED VALUE "1" "3".

       LINKAGE SECTION.
      * The three records as a host defines them: the copybook made
      * from the library's own field lists.
           COPY "VORNAX21.cpy".

       PROCEDURE DIVISION USING VORNAX21-CALC-RECORD
                                VORNAX21-VERSION-BLOCK
                                VORNAX21-ADJUSTMENT-BLOCK.
      *================================================================
      * One call: version stamp, initialisation, validation and one
      * calculation path; a refused request is put back as initialised.
      *================================================================
       PROCESS-CALL.
           MOVE VERSION-ID TO VB-VERSION-ID
           MOVE VORNAX21-CALC-RECORD TO SAVED-CALC-RECORD
           MOVE CR-TYPE-CODE TO REQUEST-TYPE-CODE
           MOVE CR-RATE-INDICATOR TO REQUEST-RATE-INDICATOR
           PERFORM PREPARE-CALL
           IF REQUEST-REFUSED
               MOVE SAVED-CALC-RECORD TO VORNAX21-CALC-RECORD
               PERFORM CLEAR-OUTPUTS
               MOVE REFUSAL-CODE TO CR-RETURN-CODE
           END-IF
           MOVE ZERO TO RETURN-CODE
           GOBACK.

       PREPARE-CALL.
           INITIALIZE WORK-COUNTS WORK-AMOUNTS
           MOVE "0" TO VARIANT-FLAG
           MOVE SPACES TO REFUSAL-CODE
           PERFORM CLEAR-OUTPUTS
           PERFORM VALIDATE-AND-DISPATCH.

      * Return code "00", the four sums and every entry and line amount
      * to zeros. FLAT-AMOUNT is not cleared.
       CLEAR-OUTPUTS.
           MOVE "00" TO CR-RETURN-CODE
           MOVE ZERO TO CR-LINE-COUNT-1-3 CR-LINE-COUNT-TOTAL
                        CR-EXCESS-AMOUNT CR-TOTAL-AMOUNT
           PERFORM VARYING CODE-INDEX FROM 1 BY 1 UNTIL CODE-INDEX > 6
               MOVE ZERO TO CR-ENTRY-AMOUNT (CODE-INDEX)
                            CR-LINE-AMOUNT (CODE-INDEX)
           END-PERFORM.

      *================================================================
      * Validation: the first failing check decides.
      *================================================================
       VALIDATE-AND-DISPATCH.
           EVALUATE TRUE
               WHEN CR-START-DATE > CR-END-DATE
                   MOVE "40" TO CR-RETURN-CODE
               WHEN SPLIT-RATE-TYPE AND CR-ENTRY-CODE (1) = SPACES
                   MOVE "70" TO CR-RETURN-CODE
               WHEN CODE-TABLE-TYPE AND CR-LINE-CODE (1) = SPACES
                   MOVE "85" TO CR-RETURN-CODE
               WHEN CODE-TABLE-TYPE AND CR-ENTRY-CODE (2) NOT = SPACES
                    AND CR-OPTION-FLAG = "Y"
                    AND (CR-OPTION-COUNT IS NOT NUMERIC
                         OR CR-OPTION-COUNT = ZERO)
                   MOVE "15" TO CR-RETURN-CODE
               WHEN OTHER
                   IF FIRST-RATE-SET
                       MOVE BASE-AMOUNT-1 TO BASE-AMOUNT
                       MOVE SECOND-BASE-AMOUNT-1 TO SECOND-BASE-AMOUNT
                   ELSE
                       MOVE BASE-AMOUNT-2 TO BASE-AMOUNT
                       MOVE SECOND-BASE-AMOUNT-2 TO SECOND-BASE-AMOUNT
                   END-IF
                   EVALUATE TRUE
                       WHEN SPLIT-RATE-TYPE
                           PERFORM CALCULATE-SPLIT-RATE
                       WHEN CODE-TABLE-TYPE
                           PERFORM CALCULATE-CODE-TABLE
                       WHEN OTHER
                           MOVE "10" TO CR-RETURN-CODE
                   END-EVALUATE
           END-EVALUATE.

      *================================================================
      * Split-rate path: the first entry's weighted base, its two
      * shares and the add-on of its level, times 0.6 for equal dates
      * or 0.5 for different ones.
      *================================================================
       CALCULATE-SPLIT-RATE.
           EVALUATE TRUE
               WHEN SPLIT-RATE-NOT-COMPUTED
                   MOVE "03" TO CR-RETURN-CODE
               WHEN NOT SPLIT-RATE-COMPUTED
                   MOVE "35" TO CR-RETURN-CODE
               WHEN OTHER
                   MOVE 1 TO CODE-INDEX
                   PERFORM WEIGH-FIRST-ENTRY
                   PERFORM SPLIT-WEIGHTED-BASE
                   PERFORM LOOK-UP-ADDON-AMOUNT
                   IF CR-START-DATE = CR-END-DATE
                       COMPUTE CR-TOTAL-AMOUNT ROUNDED =
                           (ADJUSTED-PART + FIXED-PART + ADDON-AMOUNT)
                           * EQUAL-DATES-RATE
                           ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
                       END-COMPUTE
                       MOVE "05" TO CR-RETURN-CODE
                   ELSE
                       COMPUTE CR-TOTAL-AMOUNT ROUNDED =
                           (ADJUSTED-PART + FIXED-PART + ADDON-AMOUNT)
                           * UNEQUAL-DATES-RATE
                           ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
                       END-COMPUTE
                       MOVE "04" TO CR-RETURN-CODE
                   END-IF
                   MOVE CR-TOTAL-AMOUNT TO CR-ENTRY-AMOUNT (1)
           END-EVALUATE.

      *================================================================
      * Shared by the paths.
      *================================================================
      * WEIGHTED-BASE into its factor-scaled share and its fixed share,
      * each rounded on its own.
       SPLIT-WEIGHTED-BASE.
           PERFORM CHECK-ADJUSTMENT-FACTOR
           COMPUTE ADJUSTED-PART ROUNDED =
               AB-ADJUSTMENT-FACTOR * ADJUSTED-SHARE * WEIGHTED-BASE
               ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
           END-COMPUTE
           COMPUTE FIXED-PART ROUNDED = FIXED-SHARE * WEIGHTED-BASE
               ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
           END-COMPUTE.

       CHECK-ADJUSTMENT-FACTOR.
           IF AB-ADJUSTMENT-FACTOR IS NOT NUMERIC
               PERFORM REFUSE-NOT-NUMERIC
           END-IF.

      * Weight of the first entry times the base amount (split-rate
      * path, variants A and B).
       WEIGH-FIRST-ENTRY.
           IF CR-ENTRY-WEIGHT (1) IS NOT NUMERIC
               PERFORM REFUSE-NOT-NUMERIC
           END-IF
           COMPUTE WEIGHTED-BASE ROUNDED =
               CR-ENTRY-WEIGHT (1) * BASE-AMOUNT
               ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
           END-COMPUTE.

      * The add-on of the current entry's level key. A rate indicator or
      * a key that selects no cell leaves ADDON-AMOUNT as it is.
       LOOK-UP-ADDON-AMOUNT.
           MOVE CR-GROUP-CODE (CODE-INDEX) TO GROUP-CODE-COPY
           MOVE ZERO TO ADDON-ROW-NUMBER ADDON-LEVEL
           EVALUATE CR-RATE-INDICATOR
               WHEN "0" WHEN "1"  MOVE 1 TO ADDON-ROW-NUMBER
               WHEN "2" WHEN "3"  MOVE 2 TO ADDON-ROW-NUMBER
           END-EVALUATE
           EVALUATE LEVEL-KEY
               WHEN "S" WHEN "1"  MOVE 1 TO ADDON-LEVEL
               WHEN "T" WHEN "2"  MOVE 2 TO ADDON-LEVEL
               WHEN "U" WHEN "3"  MOVE 3 TO ADDON-LEVEL
               WHEN "V" WHEN "4"  MOVE 4 TO ADDON-LEVEL
               WHEN "W" WHEN "5"  MOVE 5 TO ADDON-LEVEL
               WHEN "X" WHEN "6"  MOVE 6 TO ADDON-LEVEL
           END-EVALUATE
           IF ADDON-ROW-NUMBER > ZERO AND ADDON-LEVEL > ZERO
               MOVE ADDON-CELL (ADDON-ROW-NUMBER, ADDON-LEVEL)
                 TO ADDON-AMOUNT
           END-IF.

       REFUSE-NOT-NUMERIC.
           IF NOT REQUEST-REFUSED
               MOVE "90" TO REFUSAL-CODE
           END-IF.

       REFUSE-OUT-OF-RANGE.
           IF NOT REQUEST-REFUSED
               MOVE "91" TO REFUSAL-CODE
           END-IF.

      *================================================================
      * Code-table path: count cleaning and sums, then the low-count
      * route or the entry route.
      *================================================================
       CALCULATE-CODE-TABLE.
           PERFORM CLEAN-LINE-COUNT
               VARYING LINE-INDEX FROM 1 BY 1 UNTIL LINE-INDEX > 6
           COMPUTE CR-LINE-COUNT-1-3 =
               CR-LINE-COUNT (1) + CR-LINE-COUNT (2) + CR-LINE-COUNT (3)
               ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
           END-COMPUTE
           COMPUTE CR-LINE-COUNT-TOTAL =
               CR-LINE-COUNT (1) + CR-LINE-COUNT (2) + CR-LINE-COUNT (3)
             + CR-LINE-COUNT (4) + CR-LINE-COUNT (5) + CR-LINE-COUNT (6)
               ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
           END-COMPUTE
           IF CR-LINE-COUNT-TOTAL < LOW-COUNT-LIMIT
               PERFORM TAKE-LOW-COUNT-ROUTE
           ELSE
               PERFORM TAKE-ENTRY-ROUTE
           END-IF.

      * A count that is not numeric counts as zero and goes back as
      * "000".
       CLEAN-LINE-COUNT.
           IF CR-LINE-COUNT (LINE-INDEX) IS NOT NUMERIC
               MOVE ZERO TO CR-LINE-COUNT (LINE-INDEX)
           END-IF.

       TAKE-LOW-COUNT-ROUTE.
           IF FIRST-RATE-SET
               MOVE FLAT-BASE-AMOUNT-1 TO FLAT-BASE
           ELSE
               MOVE FLAT-BASE-AMOUNT-2 TO FLAT-BASE
           END-IF
           PERFORM CHECK-ADJUSTMENT-FACTOR
           COMPUTE FLAT-ADJUSTED-PART ROUNDED =
               AB-ADJUSTMENT-FACTOR * ADJUSTED-SHARE * FLAT-BASE
               ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
           END-COMPUTE
           COMPUTE FLAT-FIXED-PART ROUNDED = FIXED-SHARE * FLAT-BASE
               ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
           END-COMPUTE
           IF CR-GROUP-CODE (1) (1:1) = "2"
              OR (CR-GROUP-CODE (1) (1:1) = "1"
                  AND CR-START-DATE = CR-END-DATE)
               COMPUTE CR-FLAT-AMOUNT =
                   FLAT-ADJUSTED-PART + FLAT-FIXED-PART
                   ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
               END-COMPUTE
           ELSE
               MOVE ZERO TO CR-FLAT-AMOUNT
           END-IF
      *    each of these only ever clears the flat amount
           IF CR-FLAT-SUPPRESS-CLASS = "B" OR "C"
               MOVE ZERO TO CR-FLAT-AMOUNT
           END-IF
           IF CR-FLAT-SUPPRESS-FLAG = "2"
               MOVE ZERO TO CR-FLAT-AMOUNT
           END-IF
           IF CR-LINE-COUNT-TOTAL = ZERO
               MOVE ZERO TO CR-FLAT-AMOUNT
           END-IF
           PERFORM COMPUTE-LINE-AMOUNT
               VARYING LINE-INDEX FROM 1 BY 1 UNTIL LINE-INDEX > 6
           IF CR-FLAT-AMOUNT > ZERO
               MOVE "14" TO CR-RETURN-CODE
           ELSE
               MOVE "06" TO CR-RETURN-CODE
           END-IF
           COMPUTE CR-TOTAL-AMOUNT =
               CR-LINE-AMOUNT (1) + CR-LINE-AMOUNT (2)
             + CR-LINE-AMOUNT (3) + CR-LINE-AMOUNT (4)
             + CR-LINE-AMOUNT (5) + CR-LINE-AMOUNT (6)
             + CR-FLAT-AMOUNT
               ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
           END-COMPUTE.

       COMPUTE-LINE-AMOUNT.
           PERFORM VALUE-LINE
           IF LINE-VALUED
               COMPUTE CR-LINE-AMOUNT (LINE-INDEX) =
                   ADJUSTED-PART + FIXED-PART
                   ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
               END-COMPUTE
           END-IF.

      * The current line's count times its unit amount, split into its
      * shares. A unit amount with a sign or any other byte than a digit
      * is refused.
       VALUE-LINE.
           SET LINE-NOT-VALUED TO TRUE
           EVALUATE TRUE
      *        the first blank line code ends the loop over the table
               WHEN CR-LINE-CODE (LINE-INDEX) = SPACES
                   MOVE 6 TO LINE-INDEX
      *        a zero count skips its line
               WHEN CR-LINE-COUNT (LINE-INDEX) = ZERO
                   CONTINUE
               WHEN OTHER
                   SET LINE-VALUED TO TRUE
                   IF CR-LINE-UNIT-AMOUNT (LINE-INDEX) (1:)
                           IS NOT NUMERIC
                       PERFORM REFUSE-NOT-NUMERIC
                   END-IF
                   COMPUTE WEIGHTED-BASE =
                       CR-LINE-COUNT (LINE-INDEX)
                     * CR-LINE-UNIT-AMOUNT (LINE-INDEX)
                       ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
                   END-COMPUTE
                   PERFORM SPLIT-WEIGHTED-BASE
           END-EVALUATE.

       TAKE-ENTRY-ROUTE.
           IF CR-OPTION-FLAG NOT = "Y" AND CR-OPTION-FLAG NOT = "N"
               MOVE "20" TO CR-RETURN-CODE
           ELSE
               PERFORM ADD-ENTRY-COUNT
                   VARYING CODE-INDEX FROM 1 BY 1 UNTIL CODE-INDEX > 6
               IF ENTRY-COUNT-TOTAL > ENTRY-COUNT-LIMIT
                   MOVE "16" TO CR-RETURN-CODE
               ELSE
                   EVALUATE CR-ENTRY-CODE (2) = SPACES
                       ALSO CR-OPTION-FLAG
                       WHEN TRUE  ALSO "N" SET VARIANT-A TO TRUE
                       WHEN TRUE  ALSO "Y" SET VARIANT-B TO TRUE
                       WHEN FALSE ALSO "N" SET VARIANT-C TO TRUE
                       WHEN FALSE ALSO "Y" SET VARIANT-D TO TRUE
                   END-EVALUATE
                   PERFORM VALUE-ENTRY VARYING CODE-INDEX
                       FROM 1 BY 1 UNTIL CODE-INDEX > 6
                   PERFORM COMPUTE-EXCESS
               END-IF
           END-IF.

      * A count that is not numeric is left out of the total.
       ADD-ENTRY-COUNT.
           IF CR-ENTRY-COUNT (CODE-INDEX) IS NUMERIC
               COMPUTE ENTRY-COUNT-TOTAL =
                   ENTRY-COUNT-TOTAL + CR-ENTRY-COUNT (CODE-INDEX)
                   ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
               END-COMPUTE
           END-IF.

      *================================================================
      * The entry-amount variants: one paragraph, one entry per run; a
      * blank entry code ends the pass.
      *   A  entry code 2 blank,   option flag "N": weight x base
      *   B  entry code 2 blank,   option flag "Y": as A, x count / 60
      *   C  entry code 2 present, option flag "N": count / 60 in base
      *   D  entry code 2 present, option flag "Y": via option count
      *================================================================
       VALUE-ENTRY.
           IF CR-ENTRY-CODE (CODE-INDEX) = SPACES
               MOVE 6 TO CODE-INDEX
           ELSE
               EVALUATE TRUE
                   WHEN VARIANT-B MOVE "2" TO VARIANT-FLAG
                   WHEN VARIANT-C MOVE "1" TO VARIANT-FLAG
                   WHEN VARIANT-D MOVE "3" TO VARIANT-FLAG
               END-EVALUATE
      *        variant A never uses the count
               IF NOT VARIANT-A
                   PERFORM TAKE-ENTRY-COUNT
               END-IF
               IF VARIANT-D
                   MOVE CR-OPTION-COUNT TO OPTION-COUNT-WORK
               END-IF
               PERFORM LOOK-UP-ADDON-AMOUNT
               EVALUATE TRUE
                   WHEN VARIANT-A
                   WHEN VARIANT-B
                       PERFORM WEIGH-FIRST-ENTRY
                   WHEN VARIANT-C
                       PERFORM CHECK-ENTRY-WEIGHT
                       COMPUTE WEIGHTED-BASE ROUNDED =
                           ENTRY-COUNT-WORK
                           * CR-ENTRY-WEIGHT (CODE-INDEX)
                           * BASE-AMOUNT / COUNT-DIVISOR
                           ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
                       END-COMPUTE
                   WHEN VARIANT-D
                       PERFORM CHECK-ENTRY-WEIGHT
      *                option count units first, then scaled to the
      *                entry's own count; a zero option count (refused
      *                by validation) would leave WEIGHTED-BASE
                       COMPUTE OPTION-BASE ROUNDED =
                           OPTION-COUNT-WORK
                           * CR-ENTRY-WEIGHT (CODE-INDEX)
                           * BASE-AMOUNT / COUNT-DIVISOR
                           ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
                       END-COMPUTE
                       IF OPTION-COUNT-WORK NOT = ZERO
                           COMPUTE WEIGHTED-BASE ROUNDED =
                               OPTION-BASE * ENTRY-COUNT-WORK
                               / OPTION-COUNT-WORK
                               ON SIZE ERROR
                                   PERFORM REFUSE-OUT-OF-RANGE
                           END-COMPUTE
                       END-IF
               END-EVALUATE
               PERFORM SPLIT-WEIGHTED-BASE
               COMPUTE ENTRY-RESULT (VARIANT-NUMBER) =
                   ADJUSTED-PART + FIXED-PART + ADDON-AMOUNT
                   ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
               END-COMPUTE
      *        the count scaling is exact and rounded once
               IF VARIANT-B
                   COMPUTE ENTRY-RESULT (VARIANT-NUMBER) ROUNDED =
                       ENTRY-RESULT (VARIANT-NUMBER) * ENTRY-COUNT-WORK
                       / COUNT-DIVISOR
                       ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
                   END-COMPUTE
               END-IF
               MOVE ENTRY-RESULT (VARIANT-NUMBER)
                 TO CR-ENTRY-AMOUNT (CODE-INDEX)
               COMPUTE RESULT-TOTAL (VARIANT-NUMBER) =
                   RESULT-TOTAL (VARIANT-NUMBER)
                 + ENTRY-RESULT (VARIANT-NUMBER)
                   ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
               END-COMPUTE
           END-IF.

       TAKE-ENTRY-COUNT.
           IF CR-ENTRY-COUNT (CODE-INDEX) IS NOT NUMERIC
               PERFORM REFUSE-NOT-NUMERIC
           END-IF
           MOVE CR-ENTRY-COUNT (CODE-INDEX) TO ENTRY-COUNT-WORK.

       CHECK-ENTRY-WEIGHT.
           IF CR-ENTRY-WEIGHT (CODE-INDEX) IS NOT NUMERIC
               PERFORM REFUSE-NOT-NUMERIC
           END-IF.

      *================================================================
      * Excess amount: the valued lines against the split second base
      * amount plus the variant's total; 0.80 of a positive difference
      * is granted unless the caller's limit cancels it.
      *================================================================
       COMPUTE-EXCESS.
           PERFORM CHECK-ADJUSTMENT-FACTOR
           COMPUTE SECOND-ADJUSTED-PART ROUNDED =
               AB-ADJUSTMENT-FACTOR * ADJUSTED-SHARE
               * SECOND-BASE-AMOUNT
               ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
           END-COMPUTE
           COMPUTE SECOND-FIXED-PART ROUNDED =
               FIXED-SHARE * SECOND-BASE-AMOUNT
               ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
           END-COMPUTE
           COMPUTE ADJUSTED-SECOND-BASE =
               SECOND-ADJUSTED-PART + SECOND-FIXED-PART
               ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
           END-COMPUTE
           COMPUTE EXCESS-THRESHOLD =
               ADJUSTED-SECOND-BASE
             + RESULT-TOTAL (1) + RESULT-TOTAL (2)
             + RESULT-TOTAL (3) + RESULT-TOTAL (4)
               ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
           END-COMPUTE
           PERFORM ACCUMULATE-LINE-AMOUNT
               VARYING LINE-INDEX FROM 1 BY 1 UNTIL LINE-INDEX > 6
           COMPUTE EXCESS-DIFFERENCE =
               LINE-AMOUNT-SUM - EXCESS-THRESHOLD
               ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
           END-COMPUTE
           IF EXCESS-DIFFERENCE > ZERO
               COMPUTE EXCESS-VALUE ROUNDED =
                   EXCESS-DIFFERENCE * EXCESS-RATE
                   ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
               END-COMPUTE
               PERFORM CHECK-EXCESS-LIMIT
               MOVE EXCESS-VALUE TO CR-EXCESS-AMOUNT
               COMPUTE CR-TOTAL-AMOUNT =
                   EXCESS-VALUE + RESULT-TOTAL (1) + RESULT-TOTAL (2)
                 + RESULT-TOTAL (3) + RESULT-TOTAL (4)
                   ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
               END-COMPUTE
               PERFORM SET-EXCESS-RESULT-CODE
           ELSE
               COMPUTE CR-TOTAL-AMOUNT =
                   RESULT-TOTAL (1) + RESULT-TOTAL (2)
                 + RESULT-TOTAL (3) + RESULT-TOTAL (4)
                   ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
               END-COMPUTE
               PERFORM SET-PLAIN-RESULT-CODE
           END-IF.

      * Values one line as the low-count route does and adds it to the
      * line sum.
       ACCUMULATE-LINE-AMOUNT.
           PERFORM VALUE-LINE
           IF LINE-VALUED
               COMPUTE LINE-RESULT = ADJUSTED-PART + FIXED-PART
                   ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
               END-COMPUTE
               MOVE LINE-RESULT TO CR-LINE-AMOUNT (LINE-INDEX)
               COMPUTE LINE-AMOUNT-SUM = LINE-AMOUNT-SUM + LINE-RESULT
                   ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
               END-COMPUTE
           END-IF.

      * All zeros in either field switches the check off. An excess
      * beyond the headroom is cancelled as a whole; at a margin of
      * exactly zero only a used amount that sorts below all zeros
      * cancels it.
       CHECK-EXCESS-LIMIT.
           IF CR-LIMIT-AMOUNT (1:) = ALL "0"
              OR CR-LIMIT-USED-AMOUNT (1:) = ALL "0"
               CONTINUE
           ELSE
               IF CR-LIMIT-AMOUNT IS NOT NUMERIC
                  OR CR-LIMIT-USED-AMOUNT IS NOT NUMERIC
                   PERFORM REFUSE-NOT-NUMERIC
               END-IF
               COMPUTE LIMIT-ROUNDED ROUNDED = CR-LIMIT-AMOUNT
                   ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
               END-COMPUTE
               COMPUTE LIMIT-HEADROOM =
                   LIMIT-ROUNDED - CR-LIMIT-USED-AMOUNT
                   ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
               END-COMPUTE
               COMPUTE LIMIT-MARGIN = LIMIT-HEADROOM - EXCESS-VALUE
                   ON SIZE ERROR PERFORM REFUSE-OUT-OF-RANGE
               END-COMPUTE
               IF LIMIT-MARGIN < ZERO
                  OR (LIMIT-MARGIN = ZERO
                      AND CR-LIMIT-USED-AMOUNT (1:) < ALL "0")
                   MOVE ZERO TO EXCESS-VALUE
                   MOVE "4" TO VARIANT-FLAG
               END-IF
           END-IF.

       SET-EXCESS-RESULT-CODE.
           MOVE "01" TO CR-RETURN-CODE
           EVALUATE VARIANT-FLAG
               WHEN "1"  MOVE "08" TO CR-RETURN-CODE
               WHEN "2"  MOVE "11" TO CR-RETURN-CODE
               WHEN "3"  MOVE "13" TO CR-RETURN-CODE
               WHEN "4"  MOVE "02" TO CR-RETURN-CODE
           END-EVALUATE.

       SET-PLAIN-RESULT-CODE.
           MOVE "00" TO CR-RETURN-CODE
           EVALUATE VARIANT-FLAG
               WHEN "1"  MOVE "07" TO CR-RETURN-CODE
               WHEN "2"  MOVE "09" TO CR-RETURN-CODE
               WHEN "3"  MOVE "12" TO CR-RETURN-CODE
           END-EVALUATE.
