      * A COBOL host of VORNAX21: the three records in WORKING-STORAGE
      * from the copybook, CALL "VORNAX21" USING them, the module
      * VORNAX21.so found by name on COB_LIBRARY_PATH.
      *
      * It prints the returned fields of the typical request, then runs a
      * few more requests and checks each against its known figures.
      * Ends with RETURN-CODE 0 when every request gave its figures.
       IDENTIFICATION DIVISION.
       PROGRAM-ID. V21HOST.

       DATA DIVISION.
       WORKING-STORAGE SECTION.
       COPY "VORNAX21.cpy".

      * label, return code, total_amount, excess_amount
       01  KNOWN-FIGURES.
           05  FILLER.
               10  PIC X(30) VALUE "typical request".
               10  PIC X(2)  VALUE "08".
               10  PIC 9(7)V99 VALUE 1458.82.
               10  PIC 9(7)V99 VALUE 766.05.
           05  FILLER.
               10  PIC X(30) VALUE "adjustment factor 1.25".
               10  PIC X(2)  VALUE "08".
               10  PIC 9(7)V99 VALUE 1737.39.
               10  PIC 9(7)V99 VALUE 923.90.
           05  FILLER.
               10  PIC X(30) VALUE "split rate, dates differ".
               10  PIC X(2)  VALUE "04".
               10  PIC 9(7)V99 VALUE 1163.67.
               10  PIC 9(7)V99 VALUE 0.
           05  FILLER.
               10  PIC X(30) VALUE "split rate, dates equal".
               10  PIC X(2)  VALUE "05".
               10  PIC 9(7)V99 VALUE 1396.40.
               10  PIC 9(7)V99 VALUE 0.
           05  FILLER.
               10  PIC X(30) VALUE "option flag Y, two options".
               10  PIC X(2)  VALUE "13".
               10  PIC 9(7)V99 VALUE 1458.82.
               10  PIC 9(7)V99 VALUE 766.04.
           05  FILLER.
               10  PIC X(30) VALUE "three lines: low-count route".
               10  PIC X(2)  VALUE "06".
               10  PIC 9(7)V99 VALUE 800.00.
               10  PIC 9(7)V99 VALUE 0.
           05  FILLER.
               10  PIC X(30) VALUE "limit check cancels the excess".
               10  PIC X(2)  VALUE "02".
               10  PIC 9(7)V99 VALUE 692.77.
               10  PIC 9(7)V99 VALUE 0.
           05  FILLER.
               10  PIC X(30) VALUE "start date after end date".
               10  PIC X(2)  VALUE "40".
               10  PIC 9(7)V99 VALUE 0.
               10  PIC 9(7)V99 VALUE 0.
           05  FILLER.
               10  PIC X(30) VALUE "unknown type code".
               10  PIC X(2)  VALUE "10".
               10  PIC 9(7)V99 VALUE 0.
               10  PIC 9(7)V99 VALUE 0.
       01  KNOWN-TABLE REDEFINES KNOWN-FIGURES.
           05  KNOWN OCCURS 9 TIMES.
               10  KNOWN-LABEL         PIC X(30).
               10  KNOWN-RETURN-CODE   PIC X(2).
               10  KNOWN-TOTAL         PIC 9(7)V99.
               10  KNOWN-EXCESS        PIC 9(7)V99.

       01  REQUEST-NUMBER              PIC 9(2).
       01  MISMATCHES                  PIC 9(2) VALUE 0.
       01  SHOWN-AMOUNT                PIC Z(6)9.99.
       01  SHOWN-COUNT                 PIC Z(4)9.
       01  SHOWN-TOTAL                 PIC Z(6)9.99.
       01  SHOWN-EXCESS                PIC Z(6)9.99.
       01  VERDICT                     PIC X(8).
      * The meaning of a return code, from the library itself: a
      * pointer to its static text, NUL-terminated.
       01  MEANING-POINTER             USAGE POINTER.
       01  MEANING-LENGTH              PIC 9(3).

       LINKAGE SECTION.
       01  MEANING-TEXT                PIC X(200).

       PROCEDURE DIVISION.
       MAIN.
           PERFORM VARYING REQUEST-NUMBER FROM 1 BY 1
                   UNTIL REQUEST-NUMBER > 9
               PERFORM FILL-TYPICAL-REQUEST
               PERFORM CHANGE-REQUEST
               PERFORM CALL-VORNAX21
               IF REQUEST-NUMBER = 1
                   PERFORM SHOW-RESULT
               END-IF
               PERFORM CHECK-RESULT
           END-PERFORM
           DISPLAY "requests 9, mismatches " MISMATCHES
           IF MISMATCHES = 0
               MOVE 0 TO RETURN-CODE
           ELSE
               MOVE 1 TO RETURN-CODE
           END-IF
           STOP RUN.

      * Type "329", rate "0", two code entries, option flag "N",
      * line counts adding up to 12, factor 1.
       FILL-TYPICAL-REQUEST.
           MOVE SPACES TO VORNAX21-CALC-RECORD
                          VORNAX21-VERSION-BLOCK
                          VORNAX21-ADJUSTMENT-BLOCK
           INITIALIZE VORNAX21-CALC-RECORD VORNAX21-ADJUSTMENT-BLOCK
           MOVE "329"      TO CR-TYPE-CODE
           MOVE "N"        TO CR-OPTION-FLAG
           MOVE "0"        TO CR-RATE-INDICATOR
           MOVE "20240101" TO CR-START-DATE
           MOVE "20240131" TO CR-END-DATE
           MOVE "A0001"    TO CR-ENTRY-CODE(1)
           MOVE "1000S"    TO CR-GROUP-CODE(1)
           MOVE 10         TO CR-ENTRY-COUNT(1)
           MOVE 1.0000     TO CR-ENTRY-WEIGHT(1)
           MOVE "A0002"    TO CR-ENTRY-CODE(2)
           MOVE "2000T"    TO CR-GROUP-CODE(2)
           MOVE 5          TO CR-ENTRY-COUNT(2)
           MOVE 1.25       TO CR-ENTRY-WEIGHT(2)
           MOVE "L001"     TO CR-LINE-CODE(1)
           MOVE 4          TO CR-LINE-COUNT(1)
           MOVE 150.00     TO CR-LINE-UNIT-AMOUNT(1)
           MOVE "L002"     TO CR-LINE-CODE(2)
           MOVE 8          TO CR-LINE-COUNT(2)
           MOVE 325        TO CR-LINE-UNIT-AMOUNT(2)
           MOVE 1          TO AB-ADJUSTMENT-FACTOR.

       CHANGE-REQUEST.
           EVALUATE REQUEST-NUMBER
               WHEN 2
                   MOVE 1.25 TO AB-ADJUSTMENT-FACTOR
               WHEN 3
                   MOVE "322" TO CR-TYPE-CODE
               WHEN 4
                   MOVE "322" TO CR-TYPE-CODE
                   MOVE "20240131" TO CR-START-DATE
               WHEN 5
                   MOVE "Y" TO CR-OPTION-FLAG
                   MOVE 2 TO CR-OPTION-COUNT
               WHEN 6
                   MOVE 1 TO CR-LINE-COUNT(1)
                   MOVE 2 TO CR-LINE-COUNT(2)
               WHEN 7
                   MOVE 50.00 TO CR-LIMIT-USED-AMOUNT
                   MOVE 100.000 TO CR-LIMIT-AMOUNT
               WHEN 8
                   MOVE "20240201" TO CR-START-DATE
               WHEN 9
                   MOVE "999" TO CR-TYPE-CODE
           END-EVALUATE.

       CALL-VORNAX21.
           CALL "VORNAX21" USING VORNAX21-CALC-RECORD
                                 VORNAX21-VERSION-BLOCK
                                 VORNAX21-ADJUSTMENT-BLOCK
               ON EXCEPTION
                   DISPLAY "V21HOST: cannot load VORNAX21; is "
                           "VORNAX21.so on COB_LIBRARY_PATH?"
                           UPON SYSERR
                   MOVE 2 TO RETURN-CODE
                   STOP RUN
           END-CALL
           IF RETURN-CODE NOT = 0
               DISPLAY "V21HOST: VORNAX21 refused the call" UPON SYSERR
               MOVE 2 TO RETURN-CODE
               STOP RUN
           END-IF.

       SHOW-RESULT.
           DISPLAY "version_id         " VB-VERSION-ID
           DISPLAY "return_code        " CR-RETURN-CODE
           PERFORM SHOW-MEANING
           MOVE CR-LINE-COUNT-1-3 TO SHOWN-COUNT
           DISPLAY "line_count_1_3     " FUNCTION TRIM(SHOWN-COUNT)
           MOVE CR-LINE-COUNT-TOTAL TO SHOWN-COUNT
           DISPLAY "line_count_total   " FUNCTION TRIM(SHOWN-COUNT)
           MOVE CR-ENTRY-AMOUNT(1) TO SHOWN-AMOUNT
           DISPLAY "entry_amount[1]    " FUNCTION TRIM(SHOWN-AMOUNT)
           MOVE CR-ENTRY-AMOUNT(2) TO SHOWN-AMOUNT
           DISPLAY "entry_amount[2]    " FUNCTION TRIM(SHOWN-AMOUNT)
           MOVE CR-LINE-AMOUNT(1) TO SHOWN-AMOUNT
           DISPLAY "line_amount[1]     " FUNCTION TRIM(SHOWN-AMOUNT)
           MOVE CR-LINE-AMOUNT(2) TO SHOWN-AMOUNT
           DISPLAY "line_amount[2]     " FUNCTION TRIM(SHOWN-AMOUNT)
           MOVE CR-EXCESS-AMOUNT TO SHOWN-AMOUNT
           DISPLAY "excess_amount      " FUNCTION TRIM(SHOWN-AMOUNT)
           MOVE CR-TOTAL-AMOUNT TO SHOWN-AMOUNT
           DISPLAY "total_amount       " FUNCTION TRIM(SHOWN-AMOUNT).

      * VORNAX21_return_code_text lives in the module that CALL
      * "VORNAX21" loaded; it returns NULL for a code it never writes.
       SHOW-MEANING.
           CALL "VORNAX21_return_code_text" USING CR-RETURN-CODE
               RETURNING MEANING-POINTER
           END-CALL
           IF MEANING-POINTER = NULL
               DISPLAY "meaning            (unknown code)"
           ELSE
               SET ADDRESS OF MEANING-TEXT TO MEANING-POINTER
               MOVE 0 TO MEANING-LENGTH
               INSPECT MEANING-TEXT TALLYING MEANING-LENGTH
                   FOR CHARACTERS BEFORE INITIAL X"00"
               DISPLAY "meaning            "
                       MEANING-TEXT(1:MEANING-LENGTH)
           END-IF.

       CHECK-RESULT.
           IF CR-RETURN-CODE = KNOWN-RETURN-CODE(REQUEST-NUMBER)
              AND CR-TOTAL-AMOUNT = KNOWN-TOTAL(REQUEST-NUMBER)
              AND CR-EXCESS-AMOUNT = KNOWN-EXCESS(REQUEST-NUMBER)
              AND VB-VERSION-ID = "C2010.6"
               MOVE "ok" TO VERDICT
           ELSE
               MOVE "MISMATCH" TO VERDICT
               ADD 1 TO MISMATCHES
           END-IF
           MOVE CR-TOTAL-AMOUNT TO SHOWN-TOTAL
           MOVE CR-EXCESS-AMOUNT TO SHOWN-EXCESS
           DISPLAY "request " REQUEST-NUMBER " "
                   KNOWN-LABEL(REQUEST-NUMBER)
                   " return code " CR-RETURN-CODE
                   " total " SHOWN-TOTAL
                   " excess " SHOWN-EXCESS "  " VERDICT.
