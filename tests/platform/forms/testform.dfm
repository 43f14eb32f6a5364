object frmTest: TTestForm
  Left = 100
  Top = 50
  BorderIcons = [biSystemMenu]
  BorderStyle = bsSizeToolWin
  Caption = 'Brelvane par Velmarin Software'
  ClientHeight = 53
  ClientWidth = 678
  FormStyle = fsStayOnTop
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  OldCreateOrder = False
  Position = poScreenCenter
  ShowHint = True
  OnClose = FormClose
  OnCloseQuery = FormCloseQuery
  OnCreate = FormCreate
  OnDestroy = FormDestroy
  OnMouseUp = FormMouseUp
  object tbarMain: TToolBar
    Height = 22
    Images = ilstButtons
    object btnUndo: TToolButton
      Action = actUndo
    end
    object ToolButton4: TToolButton
      Width = 8
      Style = tbsSeparator
    end
  end
  object lvwMain: TListView
    Align = alClient
    BorderStyle = bsNone
    ViewStyle = vsList
    SmallImages = ilstIcons
    PopupMenu = mnuPopup
    ReadOnly = True
    OnMouseDown = lvwMainMouseDown
    Items = <
      item
        Caption = '640x480'
        ImageIndex = 0
      end
      item
        Caption = '800x600'
        ImageIndex = 1
      end>
  end
  object pnlAd: TPanel
    Top = 40
    Height = 12
    Align = alBottom
    BevelOuter = bvNone
    Font.Color = 16711680
    object lblAd: TLabel
      Left = 10
      Top = -1
      Cursor = -21
      Caption = 'Une annonce'
      OnClick = lblAdClick
    end
  end
  object lstCustom: TListBox
    Visible = False
    Items.Strings = (
      '1280x720'
      '0800x600')
  end
  object edtWidth: TEdit
    Left = 60
    Top = 32
    MaxLength = 5
    OnKeyPress = edtWidthKeyPress
  end
  object ilstIcons: TImageList
  end
  object ilstButtons: TImageList
  end
  object mnuPopup: TPopupMenu
    Images = ilstButtons
    object mniAlwaysOnTop: TMenuItem
      Caption = '&Toujours Visible'
      Checked = True
      Visible = False
      OnClick = mniAlwaysOnTopClick
    end
    object N1: TMenuItem
      Caption = '-'
    end
    object mniUndo: TMenuItem
      Action = actUndo
      Caption = 'Annuler &dernière action'
    end
  end
  object actMain: TActionList
    Images = ilstButtons
    object actUndo: TAction
      Caption = '&Undo'
      Hint = 'Annuler dernière action'
      ImageIndex = 0
      ShortCut = 16474
      OnExecute = actUndoExecute
      OnUpdate = actUndoUpdate
    end
  end
  object tmrAdRotate: TTimer
    Enabled = False
    Interval = 10
    OnTimer = tmrAdRotateTimer
  end
end
